// ostrana_vsthost PLUGIN.so [FRAMES]: loads a VST 2 plug-in, prints what it reports (entry point,
// names, channels, parameters, programs, flags), runs one block of a 440 Hz sine through it and
// prints the output's peak. Exits 0 only when the plug-in loaded, answered and produced finite audio.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "oruVst2Host.h"
#include "oruVstLeakSuppressions.h"

// Exits with 2 for bad arguments and 1 when loading, starting or processing fails. The module is
// declared before the instance, so on every return the instance is destroyed, and the plug-in
// closed, before the module goes.
int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PLUGIN.so [FRAMES]\n", argv[0]);
        return 2;
    }
    // atoi turns text that is not a number into 0, which the range check below rejects.
    const int32_t frames = argc > 2 ? atoi(argv[2]) : 512;
    if (frames <= 0 || frames > 1 << 20) {
        fprintf(stderr, "FRAMES must be in 1..1048576\n");
        return 2;
    }
    std::string error;
    auto module = oruVst2Module::load(argv[1], error);
    if (!module) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    oruVst2Instance::Settings settings;
    // The plug-in is told this block size during start(), so the single process() call of `frames`
    // samples stays within what was announced.
    settings.blockSize = frames;
    oruVst2Instance plugin(settings);
    if (!plugin.start(module->entry())) {
        fprintf(stderr, "%s: the entry point %s returned no effect\n", argv[1], module->entryName());
        return 1;
    }
    AEffect* e = plugin.effect();
    printf("entry: %s\n", module->entryName());
    printf("name: %s\n", plugin.text(effGetEffectName, 0, kVstMaxEffectNameLen).text.c_str());
    printf("vendor: %s\n", plugin.text(effGetVendorString, 0, kVstMaxVendorStrLen).text.c_str());
    printf("product: %s\n", plugin.text(effGetProductString, 0, kVstMaxProductStrLen).text.c_str());
    printf("uniqueID: 0x%08X\n", static_cast<unsigned>(e->uniqueID));
    printf("version: %d, VST version: %ld\n", e->version, static_cast<long>(plugin.dispatch(effGetVstVersion)));
    printf("inputs: %d\noutputs: %d\n", e->numInputs, e->numOutputs);
    printf("params: %d\nprograms: %d\n", e->numParams, e->numPrograms);
    printf("flags: 0x%X\n", static_cast<unsigned>(e->flags));
    printf("program: %s\n", plugin.text(effGetProgramName, 0, kVstMaxProgNameLen).text.c_str());
    // At most 16 parameters are listed, to keep the output short for plug-ins with many.
    for (int32_t i = 0; i < e->numParams && i < 16; ++i)
        printf("param %d: %s = %g\n", i, plugin.text(effGetParamName, i, 64).text.c_str(),
               static_cast<double>(plugin.getParameter(i)));

    // Must come before process(), which goes through processReplacing; this flag is how a plug-in
    // declares that it has one.
    if ((e->flags & effFlagsCanReplacing) == 0) {
        fprintf(stderr, "the plug-in offers no replacing processing\n");
        return 1;
    }
    // One buffer per input channel; a plug-in without inputs gets an empty list and can still
    // produce output.
    std::vector<std::vector<float>> in(static_cast<size_t>(e->numInputs), std::vector<float>(static_cast<size_t>(frames)));
    for (auto& channel : in)
        for (int32_t i = 0; i < frames; ++i)
            channel[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / settings.sampleRate));
    auto out = plugin.process(in, frames);
    float peak = 0.0f;
    bool finite = true;
    for (const auto& channel : out)
        for (float s : channel) {
            // Tracked apart from the peak because fmax ignores a NaN operand: a block with NaN
            // samples could still show an ordinary peak.
            finite = finite && std::isfinite(s);
            peak = std::fmax(peak, std::fabs(s));
        }
    printf("processed: %d frames, peak %.6f, %s\n", frames, static_cast<double>(peak), finite ? "finite" : "NOT FINITE");
    plugin.close();
    return finite ? 0 : 1;
}

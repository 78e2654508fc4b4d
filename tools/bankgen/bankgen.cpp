// bankgen <build folder> <bank file>: writes the factory bank, a bank file of the program store
// whose programs (factoryPrograms.cpp) are module chains built by the product's own engine and
// stored as its program chunks. The cabinets name impulses that irgen wrote into
// <build folder>/impulses first. Fixed values: a second run writes the same bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/init.h>

#include "TarnixNative_lumr.h"
#include "factoryPrograms.h"
#include "oruBankFormat.h"
#include "oruDirectories.h"
#include "oruUtf32Field.h"

namespace {

std::vector<uint8_t> storedBlock(II_miscCoreAccess& module)
{
    const int size = module.getPresetSize(10);
    unsigned char* block = module.getPreset(10);
    std::vector<uint8_t> bytes;
    if (block && size > 0) bytes.assign(block, block + size);
    delete[] block;
    return bytes;
}

// Sets one value. True when the module took it: its setter says so, or the value reads back
// (some modules answer false from setters they handle), or its stored block changed.
bool apply(II_miscCoreAccess& module, const oruFactorySetting& setting)
{
    using Kind = oruFactorySetting::Kind;
    const std::vector<uint8_t> before = storedBlock(module);
    bool taken = false;
    switch (setting.kind) {
    case Kind::Float: {
        float back = 0.0f;
        taken = module.setParameterFloat(setting.id, setting.value) ||
                (module.getParameterFloat(setting.id, &back) && std::fabs(back - setting.value) < 1e-4f);
        break;
    }
    case Kind::Int: {
        int back = 0;
        taken = module.setParameterInt(setting.id, static_cast<int>(setting.value)) ||
                (module.getParameterInt(setting.id, &back) && back == static_cast<int>(setting.value));
        break;
    }
    case Kind::Bool: {
        bool back = false;
        taken = module.setParameterBool(setting.id, setting.value != 0.0f) ||
                (module.getParameterBool(setting.id, &back) && back == (setting.value != 0.0f));
        break;
    }
    case Kind::Text: {
        const wxString text = wxString::FromUTF8(setting.text);
        wxString back;
        taken = module.setParameterText(setting.id, text) || (module.getParameterText(setting.id, &back), back == text);
        break;
    }
    }
    return taken || storedBlock(module) != before;
}

// The program chunk of one program, or empty (and a message) when a module or a setting of the
// table is not what the product has.
std::vector<uint8_t> buildProgram(TarnixNative_lumr<float, 0>& engine, const oruFactoryProgram& program)
{
    engine.clearPreset();
    for (const oruFactoryModule& spec : program.chain) {
        const int before = engine.getModuleCount();
        const int core = engine.getModuleCoreIndex(spec.type);
        if (core >= 0) engine.insertModuleLast(core);
        if (core < 0 || engine.getModuleCount() != before + 1) {
            std::fprintf(stderr, "bankgen: \"%s\": no module of type %s\n", program.name, spec.type);
            return {};
        }
        II_miscCoreAccess* module = engine.getModuleChain().back();
        for (const oruFactorySetting& setting : spec.settings)
            if (!apply(*module, setting)) {
                std::fprintf(stderr, "bankgen: \"%s\": %s does not take parameter %d\n", program.name, spec.type,
                             setting.id);
                return {};
            }
    }
    void* data = nullptr;
    int size = 0;
    std::vector<uint8_t> chunk;
    if (engine.getPreset(&data, &size) && data && size > 0)
        chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    if (chunk.empty()) std::fprintf(stderr, "bankgen: \"%s\": the engine gave no chunk\n", program.name);
    return chunk;
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bankgen <build folder> <bank file>\n");
        return 2;
    }
    wxInitializer wx;
    const std::filesystem::path root = std::filesystem::absolute(argv[1]);
    // The engine reads impulses from the build folder; its own state (options, logs, banks) goes
    // to a folder of its own, so nothing of the build tree's state reaches the programs.
    std::string state = (std::filesystem::temp_directory_path() / "ostranaBankgenXXXXXX").string();
    if (!::mkdtemp(state.data())) {
        std::fprintf(stderr, "bankgen: no temporary folder\n");
        return 1;
    }
    const wxString rootText = wxString::FromUTF8(root.string());
    oruSetDirectories(rootText, wxString::FromUTF8(state.c_str()), rootText);

    bool ok = true;
    oruBankHeader header;
    header.iVersion = 2;
    header.iBankID = 0;
    oruStringToUtf32Buffer(kFactoryBankName, header.name, ORU_BANK_NAME_SIZE);
    std::vector<oruProgramRecord> records;
    {
        TarnixNative_lumr<float, 0> engine(nullptr);
        engine.postCtor(-1, -1);
        const std::vector<oruFactoryProgram>& programs = oruFactoryPrograms();
        for (std::size_t slot = 0; ok && slot < programs.size(); ++slot) {
            oruProgramRecord record;
            record.head.iSlot = static_cast<int32_t>(slot);
            oruStringToUtf32Buffer(programs[slot].name, record.head.name, ORU_PROGRAM_NAME_SIZE);
            record.chunk = buildProgram(engine, programs[slot]);
            record.head.iLength = static_cast<int32_t>(record.chunk.size());
            ok = !record.chunk.empty();
            records.push_back(std::move(record));
        }
        engine.clearPreset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    if (!ok) return 1;
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    if (!writeFile(out, oruEncodeBank(header, records))) {
        std::fprintf(stderr, "bankgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

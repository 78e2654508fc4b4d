// Runs the text file fuzz harness once on each file named on the command line (and on a few
// built-in inputs), so the ordinary tree builds the harness and checks it on its seeds.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    const std::string builtIn[] = {
        "", "[options]\nlog = true\nqualitymode = 1\n", std::string("\xFF\xFE[\0o\0]\0\n\0", 10),
        std::string("\xEF\xBB\xBF[a]\r\nx=1\r\n", 14), "no section\n= value\nkey =\n[[]]\n"};
    for (const std::string& input : builtIn)
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
}

#pragma once
// Test engine for the program store: the real engine's bank and program operations over
// a private bank folder (BankStore), with a chunk format of its own (the store's codec) so
// the tests do not depend on the product's chunk reader: "TEST" followed by one record per module, the
// module's type name, a zero byte and its channel mode (1 or 2). Module types are made up
// by name; the test fills the engine's performance table.
#include "bankStoreFixture.h"

#include "oruTestEngine.h"
#include "oruWorkDeadline.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// A module that only has a name and a channel mode.
template <typename T, int n>
class NamedModule : public orucModuleCore<T, n> {
public:
    NamedModule(II_miscNativeAccess* host, std::string name, int mode) : orucModuleCore<T, n>(host), m_name(std::move(name))
    {
        this->setChannelMode(mode);
    }
    const char* getTypeName() override { return m_name.c_str(); }
    int getCategory() override { return 0; }
    oruModulePanel* createGUI(wxWindow*, const int[2]) override { return nullptr; }
    int setPresetData(const void*, int) override { return 1; }
    int getPresetDataSize() override { return 0; }
    unsigned char* copyPresetData() override { return nullptr; }

private:
    std::string m_name;
};

struct ChainSpec {
    std::string type;
    int mode;  // 1 mono, 2 stereo
};

inline std::vector<uint8_t> testChunk(const std::vector<ChainSpec>& chain)
{
    std::vector<uint8_t> bytes{'T', 'E', 'S', 'T'};
    for (const ChainSpec& m : chain) {
        bytes.insert(bytes.end(), m.type.begin(), m.type.end());
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(m.mode));
    }
    return bytes;
}

// The programs of a bank as "slot:name", as the database lists them.
inline std::vector<std::string> storedPrograms(oruPresetManager& db, int bank)
{
    std::vector<std::string> names;
    for (const auto& e : db.getCachedPresetNames(bank))
        names.push_back(std::to_string(e.iSlot) + ":" + std::string(e.strName.utf8_str()));
    return names;
}

template <typename T, int n>
class BankEngine : public oruTestEngine<T, n>, private orucMapCheckListener {
public:
    typedef orucModuleCore<T, n> Module;

    BankEngine()
    {
        this->m_map.tellChecksTo(this);
        this->m_programs.useCodec(&m_codec);
        if (!this->m_banks.getPresetManager()) {
            this->m_banks.openDatabase();
            m_ownsDatabase = true;
        }
    }
    ~BankEngine() override
    {
        this->deleteCurrentModules();
        this->m_programs.useCodec(nullptr);
        if (m_ownsDatabase) this->m_banks.closeDatabase();
        this->m_map.tellChecksTo(nullptr);
    }

    wxString getProgramFileType() override { return "Tarnisprogram"; }
    bool acceptChunkMagic(const char* magic) override { return std::memcmp(magic, "TEST", 4) == 0; }
    // The registry holds one record per name of `registry` (no allocators: the test chunk
    // reader makes its own modules); the performance table is read for these names.
    void LoadModuleCoreList() override
    {
        for (const std::string& name : registry)
            this->m_chainEditor.moduleCores().push_back(MODULE_CORE_INFO(wxString::FromUTF8(name.c_str()), 0, nullptr, nullptr));
    }
    const char* getProductString() override { return product.c_str(); }

    void OnBankSelected() override { ++bankHooks; }

    // Fills the performance table: type, mono cost, stereo cost.
    void setCosts(const std::vector<std::tuple<std::string, double, double>>& costs)
    {
        std::vector<orucModulePerformance>& table = this->m_chainEditor.moduleCosts();
        table.clear();
        for (const auto& [name, mono, stereo] : costs)
            table.push_back({wxString::FromUTF8(name.c_str()), mono, stereo});
    }

    // Chain as (type, mode) pairs.
    std::vector<ChainSpec> chain()
    {
        oruChainLocker lock(this->m_chain.lock());
        std::vector<ChainSpec> specs;
        for (Module* m : this->m_chain) specs.push_back({m->getTypeName(), m->getChannelMode()});
        return specs;
    }
    void loadChain(const std::vector<ChainSpec>& specs)
    {
        const std::vector<uint8_t> bytes = testChunk(specs);
        this->OnSetPreset(bytes.data(), static_cast<int>(bytes.size()), true);
    }
    void setCurrent(int bank, int program)
    {
        this->m_banks.setCurrent(bank, program);
    }
    // Pretends startPresetTimer ran `ago` milliseconds before now.
    void startPresetTimerAgo(int64_t ago) { this->m_banks.startPresetTimerAt(wxGetUTCTimeMillis().GetValue() - ago); }
    // True when another thread can take the chain lock before the generous deadline (other
    // threads, such as an audio thread, may hold it for a moment, longer on a busy machine).
    bool chainLockFree()
    {
        bool taken = false;
        std::thread probe([&] {
            oruWorkDeadline work;
            while (work.wants(!taken)) {
                if (this->m_chain.lock().TryEnter()) {
                    taken = true;
                    this->m_chain.lock().Leave();
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        });
        probe.join();
        return taken;
    }

    std::vector<std::string> registry;
    std::string product = "Sample plug-in";
    int bankHooks = 0;
    int programHooks = 0;  // checks of the map after a chain edit or a program of the bank
    int loads = 0;  // chunks the program store read
    bool failGetPreset = false;

private:
    void mapChecked() override { ++programHooks; }

    // The test chunk format as the program store reads and writes it.
    struct Codec final : orucProgramStore<T, n>::ChunkCodec {
        explicit Codec(BankEngine& owner) : engine(owner) {}
        bool readChunk(const void* data, int size, std::vector<Module*>& modules) override
        {
            ++engine.loads;
            if (size == 0) return true;
            const auto* bytes = static_cast<const uint8_t*>(data);
            if (size < 4 || !engine.acceptChunkMagic(reinterpret_cast<const char*>(bytes))) return false;
            int at = 4;
            while (at < size) {
                const void* end = std::memchr(bytes + at, 0, static_cast<size_t>(size - at));
                if (!end) break;
                const int nameEnd = static_cast<int>(static_cast<const uint8_t*>(end) - bytes);
                if (nameEnd + 1 >= size) break;
                std::string name(reinterpret_cast<const char*>(bytes + at), static_cast<size_t>(nameEnd - at));
                modules.push_back(new NamedModule<T, n>(&engine, name, bytes[nameEnd + 1]));
                at = nameEnd + 2;
            }
            return true;
        }
        bool writeChunk(const std::vector<Module*>& modules, std::vector<unsigned char>& chunk) override
        {
            if (engine.failGetPreset) return false;
            std::vector<ChainSpec> specs;
            for (Module* m : modules) specs.push_back({m->getTypeName(), m->getChannelMode()});
            const std::vector<uint8_t> bytes = testChunk(specs);
            chunk.assign(bytes.begin(), bytes.end());
            return true;
        }
        BankEngine& engine;
    };
    Codec m_codec{*this};
    bool m_ownsDatabase = false;
};

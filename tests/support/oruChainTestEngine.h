#pragma once
// The product engine with the test module types registered in place of the product's own, in
// a data root of its own, with the logging switch already decided for the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TarnixNative_lumr.h"
#include "oruDirectories.h"
#include "oruLogCapture.h"
#include "oruPBlog.h"
#include "oruRowParser.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"

// Precision and Precisions: the typed-test parameters of the processing-core tests.

// The edition engine with its protected parts opened for the tests. The parameter map's checks
// see stock id 236 (the gain's) as a float parameter, as in the product's catalogue, and no
// other id as mappable.
template <typename T, int n>
class oruChainTestEngine : public TarnixNative_lumr<T, n> {
public:
    oruChainTestEngine() : TarnixNative_lumr<T, n>(nullptr) { this->m_map.typeParametersBy(&m_types); }

    // The type code the map's checks read for stock id `id`.
    int getStockParameterType(int id) const { return m_types.stockParameterType(id); }
    // The registry holds the test module types alone.
    void registerStockModules(std::vector<MODULE_CORE_INFO>&) override {}

    using orucGenericNative<T, n>::createNewModule;
    const std::vector<orucModulePerformance>& getModuleCosts() { return this->m_chainEditor.moduleCosts(); }
    void insertModuleAt(orucModuleCore<T, n>* module, int position) { this->m_chainEditor.insertModuleAt(module, position); }
    using orucGenericNative<T, n>::deleteCurrentModules;
    using orucGenericNative<T, n>::findModuleCost;
    void setEditor(oruGenericGUI* editor) { this->m_pGUI = editor; }
    // Returns once no load waits for or runs on the program store's loader.
    void waitForLoads() { this->m_programs.waitForLoads(); }
    // True when another thread cannot take the chain lock right now.
    bool chainLockHeldElsewhere() { return oruLockHeldElsewhere(this->m_chain.lock()); }
    std::vector<std::string> chainNames()
    {
        std::vector<std::string> names;
        for (auto* module : this->getModuleChain()) names.push_back(module->getTypeName());
        return names;
    }
    // Index of registry entry `name`, asserting that it is there.
    int core(const char* name)
    {
        const int index = this->getModuleCoreIndex(name);
        EXPECT_GE(index, 0) << name;
        return index;
    }

private:
    struct GainTypeOnly final : orucAutomationMap<T, n>::ParameterTypes {
        int stockParameterType(int id) const override { return id == ORU_TEST_GAIN_PARAM ? 2 : 0; }
    };
    GainTypeOnly m_types;
};

// Decides the session-logging switch once for the test process (a log was made, so later
// engines leave logging alone), points the data root at a fresh folder and registers the
// test module types.
class oruChainHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        oruSetDataRoot(wxString(m_root.path()));
        if (!oruPBlogCreated()) {
            oruPBlog decided("dxWidgets", wxString(m_root.path()) + "/Session.htm");
        }
        m_previousRegistration = oruSetExtraModuleRegistration(&oruRegisterTestModules);
    }
    void TearDown() override { oruSetExtraModuleRegistration(m_previousRegistration); }

    std::string root() const { return m_root.path(); }

    oruTempDir m_root{"oruChainHost"};
    oruModuleRegistration m_previousRegistration = nullptr;
};

// Messages of the captured rows, in order.
inline std::vector<std::string> oruChainMessages(oruLogCapture& capture)
{
    std::vector<std::string> out;
    for (const auto& row : capture.rows()) {
        auto parsed = oruParseRow(row.text);
        if (parsed) out.push_back(parsed->message);
    }
    return out;
}

// Messages of the captured rows at `level`, in order.
inline std::vector<std::string> oruChainMessagesAt(oruLogCapture& capture, oruLogLevel level)
{
    return oruRowMessages(capture, level);
}

inline bool oruChainLogged(oruLogCapture& capture, const std::string& message)
{
    const std::vector<std::string> messages = oruChainMessages(capture);
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

inline std::string entering(const std::string& scope) { return "-> Entering scope \"" + scope + "\""; }
inline std::string leaving(const std::string& scope) { return "<- Leaving scope \"" + scope + "\""; }

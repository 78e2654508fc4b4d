// The product engine with its own chunk writer and reader: a program saved into a bank
// and selected again comes back with its modules and settings, and its CPU estimate uses
// the measured cost of the registered type.
#include "bankStoreFixture.h"

#include "TarnixNative_lumr.h"
#include "oruTestModules.h"

#include "oruPrecision.h"

#include <memory>

template <typename P>
class ProductBanks : public BankStore {
protected:
    typedef TarnixNative_lumr<typename P::Sample, P::n> Engine;

    void SetUp() override
    {
        BankStore::SetUp();
        putBank(1, ImageBuilder().header(2, 1, U"User").bytes);
        const std::string ini = "[Modules]\ntest_gain mono=0.6000\ntest_gain stereo=1.0000\n";
        putFile(m_root + "/performance.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
        take(1);
        m_previousRegistration = oruSetExtraModuleRegistration(&oruRegisterTestModules);
        engine = std::make_unique<Engine>(nullptr);
        oruLogSetEnabled(true);  // building an engine decides on session logging
        engine->postCtor(1, 0);
    }
    void TearDown() override
    {
        engine.reset();
        oruSetExtraModuleRegistration(m_previousRegistration);
        BankStore::TearDown();
    }

    std::unique_ptr<Engine> engine;

private:
    oruModuleRegistration m_previousRegistration = nullptr;
};
TYPED_TEST_SUITE(ProductBanks, oruPrecisions);

TYPED_TEST(ProductBanks, SavedProgramComesBackWithItsSettingsAndEstimate)
{
    auto& e = *this->engine;
    ASSERT_EQ(e.getCurrentBank(), 1);
    e.insertModuleLast(e.getModuleCoreIndex("test_gain"));
    II_miscCoreAccess* gain = e.findModuleByTypeName("test_gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(gain->setParameterFloat(ORU_TEST_GAIN_PARAM, 6.0f));
    const bool mono = gain->getChannelMode() == 1;

    EXPECT_EQ(e.savePresetToBank("", 1, "Gain", -1), 0);
    EXPECT_EQ(e.getCurrentProgramId(), 0);
    const std::vector<uint8_t> file = this->fileBytes(this->bankPath(1));
    ASSERT_GT(file.size(), 1032u + 520u + 4u);
    EXPECT_EQ(std::string(file.begin() + 1032 + 520, file.begin() + 1032 + 524), "KQ2a");

    ASSERT_EQ(e.deleteProgram(true), 1);
    ASSERT_EQ(e.getModuleCount(), 0);
    this->log.clear();
    EXPECT_EQ(e.setProgram(0), 1);
    ASSERT_EQ(e.getModuleCount(), 1);
    gain = e.findModuleByTypeName("test_gain");
    ASSERT_NE(gain, nullptr);
    float level = 0.0f;
    ASSERT_TRUE(gain->getParameterFloat(ORU_TEST_GAIN_PARAM, &level));
    EXPECT_FLOAT_EQ(level, 6.0f);
    EXPECT_EQ(e.getProgramNameString(), "Gain");
    EXPECT_EQ(e.getCurrentProgramId(), 0);
    // Cost 0.6 (mono) or 1.0 (stereo) per frame at 44100 Hz, four times that rate in the
    // double engine: 2.646 or 4.41 percent, times 4.
    const char* expected = TypeParam::n == 1 ? (mono ? "is 10.58 %" : "is 17.64 %") : (mono ? "is 2.65 %" : "is 4.41 %");
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, expected)) << expected;
}

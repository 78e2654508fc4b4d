// The MIDI device dialog under a display, driven by the events a person's picks send.
#include "Mididevices.h"

#include <gtest/gtest.h>

#include "fakeMidiApi.h"
#include "modalScript.h"
#include "oruWxTestEnvironment.h"

namespace {

TEST(Mididevices, ListsInputsSelectsTheCurrentAndWritesAPickAtOnce)
{
    REQUIRE_GUI();
    FakeMidiApi api;
    api.devices = {FakeMidiApi::device("output", false, true), FakeMidiApi::device("A", true, false),
                   FakeMidiApi::device("B", true, false)};
    // Device numbers index api.devices, while selections index the list, which leaves out the
    // output: device 2 ("B") is entry 1 and device 1 ("A") entry 0. Device 0 is the output and -1
    // is no device, so neither selects anything.
    const struct {
        int32_t device;
        int selected;
    } cases[] = {{2, 1}, {1, 0}, {-1, wxNOT_FOUND}, {0, wxNOT_FOUND}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        int32_t device = c.device;
        Mididevices* dialog = new Mididevices(nullptr);
        dialog->setup(api, &device);
        wxChoice* list = choiceOf(dialog, Mididevices::kIdDevice);
        ASSERT_EQ(list->GetCount(), 2u);
        EXPECT_EQ(list->GetString(0), "A");
        EXPECT_EQ(list->GetSelection(), c.selected);
        EXPECT_EQ(device, c.device);  // nothing matched: the value stays
        // Entry 0 is "A", so the variable must become its device number 1, not the list position
        // 0.
        pick(dialog, Mididevices::kIdDevice, 0);
        EXPECT_EQ(device, 1);
        dialog->Destroy();
    }
    // Destroy only queues a top-level window for deletion; this lets wx delete the queued dialogs
    // before the test ends.
    wxTheApp->ProcessPendingEvents();
}

}  // namespace

/*
 * Publishes one edition pointer by atomic exchange; the acquire load then sees its fields
 * complete.
 */
#include "oruEdition.h"

#include <atomic>

namespace {
std::atomic<const oruEdition*> g_edition{nullptr};
}

const oruEdition* oruInstallEdition(const oruEdition* edition) { return g_edition.exchange(edition); }

const oruEdition* oruGetEdition() { return g_edition.load(std::memory_order_acquire); }

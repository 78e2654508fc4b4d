/*
 * Keeps the link in one atomic pointer, so swapping and reading need no mutex.
 */
#include "oruEditorLink.h"

#include <atomic>

namespace {
std::atomic<II_oruEditorLink*> g_editorLink{nullptr};
}

II_oruEditorLink* oruSetEditorLink(II_oruEditorLink* link) { return g_editorLink.exchange(link); }

II_oruEditorLink* oruGetEditorLink() { return g_editorLink.load(std::memory_order_acquire); }

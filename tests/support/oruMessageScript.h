/*
 * Answers message boxes without showing them and lets the test play the GUI thread. Jobs meant for
 * that thread are queued until the test calls runPosted.
 */
#pragma once
// Scripted message-box runner for tests: records each box and answers from a list.
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/defs.h>

#include "oruMessage.h"

class oruMessageScript : public oruMessageRunner {
public:
    struct Shown {
        wxString text;
        wxString caption;
        long style;
        bool openWhileShown;
    };

    oruMessageScript() { m_previous = oruMessageSetRunner(this); }
    ~oruMessageScript() override { oruMessageSetRunner(m_previous); }

    int showModal(const wxString& text, const wxString& caption, long style) override
    {
        shown.push_back({text, caption, style, oruMessageIsOpen()});
        // Runs after the box is recorded but before the answers are read, so the hook can still
        // push the answer for this very box.
        if (onShow)
            onShow();
        if (answers.empty())
            return wxID_OK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool destroyIfTopLevel(wxWindow* window) override
    {
        if (!topLevel.count(window))
            return false;
        // A window counts as destroyed once: a second call for it answers false and adds no
        // record.
        topLevel.erase(window);
        destroyed.push_back(window);
        return true;
    }
    bool isGuiThread() override { return guiThread; }
    void callOnGuiThread(std::function<void()> job) override { posted.push_back(std::move(job)); }

    void runPosted()
    {
        // The queue is emptied before the jobs run, so a job that posts another leaves it for the
        // next runPosted instead of changing the list being walked.
        auto jobs = std::move(posted);
        posted.clear();
        const bool was = guiThread;
        guiThread = true;
        for (auto& job : jobs)
            job();
        guiThread = was;
    }

    std::deque<int> answers;               // dialog result ids, wxID_OK when empty
    std::vector<Shown> shown;
    std::function<void()> onShow;          // runs while a box "shows"
    std::set<wxWindow*> topLevel;          // windows that count as live top-level windows
    std::vector<wxWindow*> destroyed;
    bool guiThread = true;
    std::vector<std::function<void()>> posted;

private:
    oruMessageRunner* m_previous = nullptr;
};

#pragma once
// Counts the process's allocations, for the tests that prove a path allocates nothing.
// Linked into a test program (the ostrana_alloccounter object), it replaces the allocation
// functions of the whole program: plain, array, aligned and nothrow new and, outside the
// sanitizer builds (whose runtimes own malloc), malloc, calloc, realloc, aligned_alloc,
// memalign and posix_memalign as well; the C library's open and fopen, for the count
// of files a thread opens; and, outside the sanitizer builds, pthread_mutex_lock, for the
// count of locks a thread found held by another and waited for, and syscall, for the count of
// threads a thread woke.
//
//   oruScopedAllocationCount count;           // every thread
//   ... work ...
//   EXPECT_EQ(count.allocations(), 0);
//
//   { oruAudioThreadScope audio;  ... }      // only the thread that plays the audio thread
//   EXPECT_EQ(oruAudioThreadScope::allocations() - before, 0);
class oruScopedAllocationCount {
public:
    oruScopedAllocationCount();
    // Allocations of any thread since this object was made.
    long allocations() const;
    // Allocations of the whole run so far.
    static long total();
    // Whether malloc and its family are counted too in this build.
    static bool countsMalloc();

private:
    long m_start;
};

// Marks the calling thread, while the object lives, as the one playing a host's audio
// thread: what it allocates and which files it opens are counted apart from the rest of
// the program (a host thread beside it may allocate as it likes).
class oruAudioThreadScope {
public:
    oruAudioThreadScope();
    ~oruAudioThreadScope();
    oruAudioThreadScope(const oruAudioThreadScope&) = delete;
    oruAudioThreadScope& operator=(const oruAudioThreadScope&) = delete;
    // Allocations and file opens of marked threads over the whole run so far.
    static long allocations();
    static long opens();
    // Mutexes a marked thread found held by another thread and waited for (a lock taken at
    // once, or one the thread already holds, is no wait), and its sleeps.
    static long waits();
    // Whether this build counts waits (not under a sanitizer, whose runtime owns the locks).
    static bool countsWaits();
    // Threads a marked thread woke (futex wake system calls, as a semaphore's release or an
    // atomic's notify makes them); counted where waits are.
    static long wakes();
};

// While it lives, operator new fails on every thread (the throwing forms throw
// std::bad_alloc, the nothrow forms answer null), for the tests of out-of-memory paths.
// malloc itself is left alone: third-party code behind it (FFTW) aborts on a null.
class oruFailingNew {
public:
    oruFailingNew();
    ~oruFailingNew();
    oruFailingNew(const oruFailingNew&) = delete;
    oruFailingNew& operator=(const oruFailingNew&) = delete;
};

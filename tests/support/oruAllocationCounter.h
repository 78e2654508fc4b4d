#pragma once
// Counts the process's allocations, for the tests that prove a path allocates nothing.
// Linked into a test program (the ostrana_alloccounter object), it replaces the allocation
// functions of the whole program: plain, array, aligned and nothrow new and, outside the
// sanitizer builds (whose runtimes own malloc), malloc, calloc, realloc, aligned_alloc,
// memalign and posix_memalign as well.
//
//   oruScopedAllocationCount count;
//   ... work ...
//   EXPECT_EQ(count.allocations(), 0);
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

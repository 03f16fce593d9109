// Every allocator entry the no-heap check forbids, each result kept in a
// volatile so that no optimisation level drops the call.
#include <cstdlib>
#include <new>

void* volatile noheapSink;

void noheapProbe()
{
    noheapSink = std::malloc(1);
    noheapSink = std::calloc(1, 1);
    noheapSink = std::realloc(noheapSink, 2);
    noheapSink = new int;
    noheapSink = new int[2];
    noheapSink = new (std::nothrow) int;
    noheapSink = new (std::nothrow) int[2];
    noheapSink = new (std::align_val_t(64)) char;
    noheapSink = new (std::align_val_t(64)) char[2];
}

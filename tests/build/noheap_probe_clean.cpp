// Static storage, placement new and outside names that merely contain an
// allocator's name: none of it is heap use.
#include <cstdio>
#include <cstring>
#include <new>

extern "C" void* __asan_stack_malloc_1(unsigned long size);
extern "C" int mallocCount();
void* reallocTable(int n);

alignas(int) static unsigned char noheapBuffer[64];
void* volatile noheapCleanSink;

void noheapCleanProbe(const char* text)
{
    noheapCleanSink = new (noheapBuffer) int(std::strlen(text));
    noheapCleanSink = __asan_stack_malloc_1(16);
    noheapCleanSink = reallocTable(mallocCount());
    std::printf("%s\n", text);
}

/* A program to be linked in the ways elf_selfcheck.sh tells apart. */
#include <stdio.h>

int main(int argc, char **argv)
{
    (void)argv;
    printf("%d\n", argc);
    return 0;
}

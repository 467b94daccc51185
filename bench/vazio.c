/* The baseline for memory: an empty C program that reads its standard input
   with stdio and does nothing else. */
#include <stdio.h>

int main(void) {
    while (getchar() != EOF) {
    }
    return 0;
}

/* A placeholder host; the example proper comes with the README. */
#include <quorlix.h>
int main(void) { return 0; }

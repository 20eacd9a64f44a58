/* The floor of a whole run, as a process: the same number of rand calls as the document takes and
 * the same bytes written to standard output, line by line, with nothing else. Written in C so that
 * it loads the C library alone, as stategraph does; the document is mapped, not copied.
 *
 *   floor_process DRAWS DOCUMENT
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: floor_process DRAWS DOCUMENT\n", stderr);
        return 2;
    }
    const long draws = atol(argv[1]);
    const int fd = open(argv[2], O_RDONLY);
    struct stat about;
    if (fd < 0 || fstat(fd, &about) != 0 || about.st_size == 0) {
        perror(argv[2]);
        return 2;
    }
    const size_t size = (size_t)about.st_size;
    const char *document = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (document == MAP_FAILED) {
        perror(argv[2]);
        return 2;
    }

    unsigned sum = 0;
    for (long i = 0; i < draws; ++i)
        sum += (unsigned)rand();
    for (const char *line = document, *end = document + size; line < end;) {
        const char *line_end = memchr(line, '\n', (size_t)(end - line));
        const size_t length = line_end != NULL ? (size_t)(line_end - line) + 1 : (size_t)(end - line);
        fwrite(line, 1, length, stdout);
        line += length;
    }
    return sum == 1 ? 3 : 0; /* keeps the draws from being optimised away */
}

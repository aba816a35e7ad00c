// Starts a program and measures how long it takes until a pixel of the screen shows what it should:
// from the moment before the program is started to the moment the X server has that colour there.
//
//   time_to_pixel X Y is R,G,B      -- PROGRAM ARGS...   the pixel becomes this colour
//   time_to_pixel X Y isnt R,G,B R,G,B -- PROGRAM ARGS... the pixel becomes anything but these two
//
// Prints the milliseconds, then ends the program. Exit code 1 when the pixel never came (20 s).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int parse_rgb(const char* text, int rgb[3]) {
    return sscanf(text, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

int main(int argc, char** argv) {
    int x, y, want[3], avoid[2][3];
    int args = 0;
    int equal = 0;
    if (argc > 6 && strcmp(argv[3], "is") == 0 && parse_rgb(argv[4], want) && strcmp(argv[5], "--") == 0) {
        equal = 1;
        args = 6;
    } else if (argc > 7 && strcmp(argv[3], "isnt") == 0 && parse_rgb(argv[4], avoid[0]) &&
               parse_rgb(argv[5], avoid[1]) && strcmp(argv[6], "--") == 0) {
        args = 7;
    } else {
        fprintf(stderr,
                "usage: time_to_pixel X Y is R,G,B -- PROGRAM ARGS... | X Y isnt R,G,B R,G,B -- PROGRAM "
                "ARGS...\n");
        return 2;
    }
    x = atoi(argv[1]);
    y = atoi(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[args], argv + args);
        _exit(127);
    }
    int found = 0;
    while (now_ms() - start < 20000) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            const int rgb[3] = {(int)((pixel >> 16) & 0xFF), (int)((pixel >> 8) & 0xFF), (int)(pixel & 0xFF)};
            XDestroyImage(image);
            int match;
            if (equal) {
                match = rgb[0] == want[0] && rgb[1] == want[1] && rgb[2] == want[2];
            } else {
                match = !(rgb[0] == avoid[0][0] && rgb[1] == avoid[0][1] && rgb[2] == avoid[0][2]) &&
                        !(rgb[0] == avoid[1][0] && rgb[1] == avoid[1][1] && rgb[2] == avoid[1][2]);
            }
            if (match) {
                found = 1;
                break;
            }
        }
        usleep(500);
    }
    const double elapsed = now_ms() - start;
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    if (!found) {
        fprintf(stderr, "the pixel never came\n");
        return 1;
    }
    printf("%.1f\n", elapsed);
    return 0;
}

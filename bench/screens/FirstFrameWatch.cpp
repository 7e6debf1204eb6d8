// Starts a program on the X display and tells how long it took until its window was mapped and
// until the window first showed a drawn frame, watched from outside so that any program is
// measured the same way (first_frame.sh runs the game and another one side by side).
//
//   first_frame_watch [--timeout SECONDS] [--save FILE.ppm] PROGRAM [ARGUMENTS...]
//
// Prints one line "mapped_ms=M drawn_ms=D" and ends the program; exits 1 when no drawn frame
// came within the timeout (10 s), 2 on a bad command line or no display. --save writes the
// window as it was when the frame was seen, to check that what counted is the real picture.
//
// A frame counts as drawn once the window's pixels are no longer all one colour: a window
// that is only cleared (the server's background, a GL clear to black) does not count, while
// any real picture does. The root window is painted black first, because a window without a
// background shows what lies beneath it, and Xvfb's default root is a patterned weave.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A window can go away between the event that named it and the look at its pixels.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// True when the window shows more than one colour, read from a few rows across its height
// (whole rows are cheap to fetch; a picture of the whole window at every look would slow the
// server that the watched program draws through).
bool showsAPicture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.map_state != IsViewable || attributes.width < 2 || attributes.height < 2) return false;
  constexpr int rows = 15;
  bool first = true;
  unsigned long colour = 0;
  for (int i = 1; i <= rows; ++i) {
    const int y = attributes.height * i / (rows + 1);
    XImage* row = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width), 1, AllPlanes, ZPixmap);
    if (!row) return false;
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(row, x, 0);
      if (first) {
        colour = pixel;
        first = false;
      } else if (pixel != colour) {
        XDestroyImage(row);
        return true;
      }
    }
    XDestroyImage(row);
  }
  return false;
}

// The whole window as a binary PPM, from a 24-bit screen (red, green, blue in bytes 2, 1, 0).
bool savePicture(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  FILE* file = std::fopen(path, "wb");
  if (file) {
    std::fprintf(file, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                      static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                      static_cast<unsigned char>(pixel & image->blue_mask)};
        std::fwrite(rgb, 1, 3, file);
      }
    }
    std::fclose(file);
  }
  XDestroyImage(image);
  return file != nullptr;
}

void endChild(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 10;
  const char* save = nullptr;
  int first = 1;
  while (first + 1 < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "--timeout") == 0) timeout = std::atof(argv[first + 1]);
    else if (std::strcmp(argv[first], "--save") == 0) save = argv[first + 1];
    else break;
    first += 2;
  }
  if (first >= argc || argv[first][0] == '-' || timeout <= 0) {
    std::fprintf(stderr, "usage: first_frame_watch [--timeout SECONDS] [--save FILE.ppm] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_frame_watch: cannot open the display (is DISPLAY set?)\n");
    return 2;
  }
  XSetErrorHandler(ignoreErrors);
  const Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
  XClearWindow(display, root);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("first_frame_watch: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[first], argv + first);
    std::fprintf(stderr, "first_frame_watch: cannot start %s\n", argv[first]);
    _exit(127);
  }

  // The top-level windows mapped so far (no window manager: they are the root's children).
  std::vector<Window> mapped;
  double mappedAt = -1;
  double drawnAt = -1;
  while (drawnAt < 0 && millisecondsSince(start) < timeout * 1000) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) {
        if (mappedAt < 0) mappedAt = millisecondsSince(start);
        mapped.push_back(event.xmap.window);
      } else if (event.type == UnmapNotify || event.type == DestroyNotify) {
        const Window gone = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
        mapped.erase(std::remove(mapped.begin(), mapped.end(), gone), mapped.end());
      }
    }
    for (const Window window : mapped) {
      if (showsAPicture(display, window)) {
        drawnAt = millisecondsSince(start);
        if (save && !savePicture(display, window, save)) std::fprintf(stderr, "first_frame_watch: cannot write %s\n", save);
        break;
      }
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "first_frame_watch: %s ended before it drew a frame\n", argv[first]);
      XCloseDisplay(display);
      return 1;
    }
    if (drawnAt < 0) usleep(500);
  }
  endChild(child);
  XCloseDisplay(display);
  if (drawnAt < 0) {
    std::fprintf(stderr, "first_frame_watch: no drawn frame from %s within %.1f s\n", argv[first], timeout);
    return 1;
  }
  std::printf("mapped_ms=%.1f drawn_ms=%.1f\n", mappedAt, drawnAt);
  return 0;
}

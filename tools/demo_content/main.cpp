// make-demo-content <output folder>: the content folder and game folder that the demo serves.
#include <cstdio>

#include "demo_content.hpp"
#include "support/files.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make-demo-content <output folder>\n", stderr);
        return 2;
    }
    const auto output = vortelin::path_from_utf8(argv[1]);
    if (auto made = vortelin::demo::make_demo_content(output); !made) {
        std::fprintf(stderr, "Error: %s\n", made.error().c_str());
        return 1;
    }
    std::printf("demo content written to %s\n", vortelin::utf8_from_path(output).c_str());
    return 0;
}

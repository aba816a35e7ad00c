#include <gtest/gtest.h>

#include "server/http_client.hpp"
#include "support/temp_folder.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vortelin::http_global_init();
    const int result = RUN_ALL_TESTS();
    // Staging folders still being removed in the background finish before the process ends.
    vortelin::testing::settle();
    return result;
}

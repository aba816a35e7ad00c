#include <gtest/gtest.h>

#include "server/http_client.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vortelin::http_global_init();
    return RUN_ALL_TESTS();
}

#include "Values/Presentation.h"

#include <gtest/gtest.h>

// Every test program runs with the same presentation setting, so texts that
// depend on the locale and time zone are predictable.
int main(int argc, char** argv) {
    tamrel::presentation::setSettings({"en_US", "UTC"});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

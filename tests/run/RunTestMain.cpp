#include <gtest/gtest.h>

#include <QCoreApplication>

// The test's main thread plays the window's thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Runs the tests around one shared PostgreSQL cluster, which GoogleTest sets up, tears down and
 * finally deletes.
 */
#include "board_fixture.h"

namespace kv::board::testing {
Cluster* Cluster::instance = nullptr;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    kv::board::testing::Cluster::instance = new kv::board::testing::Cluster;
    ::testing::AddGlobalTestEnvironment(kv::board::testing::Cluster::instance);
    return RUN_ALL_TESTS();
}

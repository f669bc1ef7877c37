/*
 * Gives each test a newly assigned Machine on the fixture's own backend; TearDown replaces that
 * Machine before headless_ is destroyed, so no pointer to it lingers.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/game_state.h"
#include "host/headless_backend.h"
#include "machine/machine.h"

namespace kv {

// A fresh headless machine for each test.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine() = Machine{};
        machine().backend = &headless_;
        clearGameState();
    }
    void TearDown() override { machine() = Machine{}; }

    static std::uint8_t px(int x, int y) { return machine().pixel(x, y); }

    HeadlessBackend headless_;
};

}  // namespace kv

// What the fuzz targets compare around a refused request: the board's state
// as its status report (mapping, the GPIO registers, which are all the
// registers it keeps, and the LEDs) and its configuration show it. How often
// each kind of request arrived is left out, since a refused request counts too.
#pragma once

#include <cstdint>
#include <cstring>

#include "board.h"
#include "boardctl.h"
#include "require.h"

namespace fuzz {

struct BoardState {
    uint8_t status[boardctl::status::kSize];
    uint8_t config[boardctl::configure::kSize];

    explicit BoardState(const boardsim::Board& board) {
        boardsim::EncodeStatus(board.GetStatus(), status);
        std::memset(status + boardctl::status::kRequests, 0,
                    boardctl::status::kLeds - boardctl::status::kRequests);
        boardsim::EncodeConfig(board.config(), config);
    }
    bool operator==(const BoardState& other) const {
        return std::memcmp(status, other.status, sizeof status) == 0 &&
               std::memcmp(config, other.config, sizeof config) == 0;
    }
};

}  // namespace fuzz

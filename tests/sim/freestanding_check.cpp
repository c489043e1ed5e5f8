// Built with the Wine test driver's flags: a global board, as the driver keeps
// one, must be constant-initialised (a kernel driver runs no static constructors).
#include "board.h"

constinit boardsim::Board g_board;

uint32_t ServeForTheDriver(uint32_t code, uint8_t* buffer, uint32_t in_length,
                           uint32_t out_length) {
    uint32_t returned = 0;
    return g_board.Dispatch(1, code, buffer, in_length, buffer, out_length, &returned, {});
}

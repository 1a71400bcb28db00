// velkd: records one receiver around the clock.
#include "platform/daemon/velkd_program.h"

int main(int argc, char** argv) {
  return velk::VelkdMain(argc, argv);
}

/*
 * Hands the command line to vlm::app::run, whose result becomes the exit status.
 */
#include "app/app.hpp"

int main(int argc, char** argv) {
    return vlm::app::run(argc, argv);
}

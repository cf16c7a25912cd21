#include "app/start.hpp"

int main(int argc, char** argv) { return anwendung::run(argc, argv); }

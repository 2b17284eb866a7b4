#include "shell/run.h"

int main() { return parcelory::run(); }

/*
 * Hands control to web::run and returns its result as exit status.
 */
#include "web/startup.hpp"

int main() { return web::run(); }

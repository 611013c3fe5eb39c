// Reads a tty's line rate as the kernel keeps it, whether or not termios has a constant for it.
#pragma once

int ReadLineRate(int fd);

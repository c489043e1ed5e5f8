// Placeholder until the socket emulation lands.

// Placeholder until the Qt back end lands.

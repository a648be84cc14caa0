// Placeholder until the service pieces land.

// Filled in by this session's work on the services.

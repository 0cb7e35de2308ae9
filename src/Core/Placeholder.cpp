// Placeholder translation unit until the core has sources of its own.

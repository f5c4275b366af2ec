// The worker pool.

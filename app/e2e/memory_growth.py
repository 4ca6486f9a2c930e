"""The memory benchmarks' measure of growth."""


def per_hour(samples):
    """MB an hour: the slope of the least-squares line through (seconds, MB)."""
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_m = sum(m for _, m in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    return 3600.0 * sum((t - mean_t) * (m - mean_m) for t, m in samples) / spread if spread else 0.0

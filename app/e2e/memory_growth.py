"""The memory benchmarks' readings: a process's resident memory and its growth."""


def rss_mb(pid):
    """The resident memory of process `pid` in MB; 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def per_hour(samples):
    """MB an hour: the slope of the least-squares line through (seconds, MB)."""
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_m = sum(m for _, m in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    return 3600.0 * sum((t - mean_t) * (m - mean_m) for t, m in samples) / spread if spread else 0.0

#!/usr/bin/python3
"""Draws the shelf-wood and book-material tiles of the front end.

Every tile is made here from seeded noise, so the same run always gives the
same bytes and nothing is taken from elsewhere. Noise is shaped in the
frequency domain over a whole period, which makes each tile seamless.

Run with Debian's Python (it has NumPy and Pillow):
    /usr/bin/python3 scripts/textures/make_tiles.py app/ui/assets
"""
import pathlib
import sys

import numpy as np
from PIL import Image

SIZE = 200  # the page offsets textures by up to 200 px, so one period is 200


def periodic_noise(rng, shape, fx, fy, power=2.0):
    """Noise whose spectrum falls off beyond the frequencies fx, fy (cycles per tile)."""
    white = rng.standard_normal(shape)
    ky = np.fft.fftfreq(shape[0]) * shape[0]
    kx = np.fft.fftfreq(shape[1]) * shape[1]
    gx, gy = np.meshgrid(kx, ky)
    r = np.sqrt((gx / fx) ** 2 + (gy / fy) ** 2)
    spectrum = np.fft.fft2(white) / (1.0 + r ** power)
    spectrum[0, 0] = 0
    out = np.real(np.fft.ifft2(spectrum))
    return (out - out.mean()) / (out.std() + 1e-9)


def mix(a, b, t):
    a = np.array(a, dtype=float)
    b = np.array(b, dtype=float)
    t = np.clip(t, 0, 1)[..., None]
    return a + (b - a) * t


def wood(rng, light, dark, rings=9, contrast=1.0):
    y, x = np.mgrid[0:SIZE, 0:SIZE] / SIZE
    warp = periodic_noise(rng, (SIZE, SIZE), 3, 1) * 0.02
    grain = np.sin(2 * np.pi * (rings * (y + warp) + 2 * np.sin(2 * np.pi * x) * 0.05))
    fibre = periodic_noise(rng, (SIZE, SIZE), 2, 40, power=1.5) * 0.25
    t = 0.5 + 0.35 * contrast * grain + 0.3 * fibre
    return mix(light, dark, t)


def grey(t, spread=40, centre=128):
    v = np.clip(centre + spread * t, 0, 255)
    return np.stack([v, v, v], axis=-1)


def cloth(rng):
    y, x = np.mgrid[0:SIZE, 0:SIZE]
    threads = 50  # threads per tile in each direction
    warp = np.sin(2 * np.pi * threads * x / SIZE)
    weft = np.sin(2 * np.pi * threads * y / SIZE)
    checker = np.sign(np.sin(np.pi * threads * x / SIZE) * np.sin(np.pi * threads * y / SIZE))
    slub = periodic_noise(rng, (SIZE, SIZE), 3, 30)
    t = 0.35 * np.where(checker > 0, warp, weft) + 0.25 * slub + 0.2 * periodic_noise(rng, (SIZE, SIZE), 60, 60)
    return grey(t, 45)


def leather(rng):
    cells = periodic_noise(rng, (SIZE, SIZE), 14, 14, power=3)
    creases = np.exp(-(cells ** 2) * 6)  # thin valleys where the field crosses zero
    pores = periodic_noise(rng, (SIZE, SIZE), 70, 70)
    t = -0.9 * creases + 0.2 * pores + 0.25 * periodic_noise(rng, (SIZE, SIZE), 3, 3)
    return grey(t, 40, 140)


def paper(rng):
    fibres = periodic_noise(rng, (SIZE, SIZE), 6, 60, power=1.2) * 0.5 + periodic_noise(rng, (SIZE, SIZE), 60, 6, power=1.2) * 0.3
    t = 0.5 * fibres + 0.4 * periodic_noise(rng, (SIZE, SIZE), 90, 90)
    return grey(t, 18, 200)


def stain(rng):
    blot = periodic_noise(rng, (SIZE, SIZE), 2.5, 2.5, power=3)
    rim = np.exp(-((blot - 0.8) ** 2) * 8)
    alpha = np.clip(0.45 * np.maximum(blot - 0.3, 0) + 0.35 * rim, 0, 0.7) * 255
    rgb = np.zeros((SIZE, SIZE, 3)) + np.array([92, 64, 30])
    return np.dstack([rgb, alpha])


def vintage(rng):
    scuffs = periodic_noise(rng, (SIZE, SIZE), 30, 4, power=1.5)
    specks = periodic_noise(rng, (SIZE, SIZE), 100, 100)
    wear = np.clip(np.abs(scuffs) - 1.2, 0, None) * 2 + np.clip(specks - 2.0, 0, None)
    alpha = np.clip(wear, 0, 1) * 200
    rgb = np.zeros((SIZE, SIZE, 3)) + np.array([230, 215, 180])
    return np.dstack([rgb, alpha])


TILES = {
    "wood-oak.webp": lambda rng: wood(rng, (214, 174, 124), (160, 112, 66)),
    "wood-walnut.webp": lambda rng: wood(rng, (112, 72, 44), (58, 34, 20), rings=11),
    "wood-white.webp": lambda rng: wood(rng, (246, 242, 234), (226, 218, 204), rings=7, contrast=0.6),
    "wood-night.webp": lambda rng: wood(rng, (58, 46, 38), (30, 24, 20), rings=10),
    "mat-cloth.webp": cloth,
    "mat-leather.webp": leather,
    "mat-paper.webp": paper,
    "mat-stain.webp": stain,
    "mat-vintage.webp": vintage,
}


def main(folder):
    out = pathlib.Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for i, (name, draw) in enumerate(sorted(TILES.items())):
        pixels = np.clip(draw(np.random.default_rng(1000 + i)), 0, 255).astype(np.uint8)
        mode = "RGBA" if pixels.shape[-1] == 4 else "RGB"
        Image.fromarray(pixels, mode).save(out / name, "WEBP", quality=82, method=6)
        print(name, (out / name).stat().st_size, "bytes")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/ui/assets")

#!/usr/bin/env python3
"""Draws the Veltrax Controllers logo and writes it to assets/logo.gif.

Usage: python3 assets/make_logo.py [--scale N] [OUTPUT]
  (default: logo.gif beside this script; with --scale N, logo@Nx.gif: the same picture drawn N
  times larger from its shapes, for a desktop at N times the scale)

The picture is 640 x 411 pixels with one global 256-colour table and a single image. Colour index 0
is transparent and fills everything around the artwork. The splash window shows the picture unscaled
in a box that shows only its top-left 189 x 195 pixels, so the emblem (a steel gear ring around a
navy disc carrying an orange "V") lies wholly inside the top-left 185 x 190 pixels. The wordmark and
the taglines lie outside that box; they are seen only when the file itself is opened.

Everything is drawn from signed distance functions, which give anti-aliased edges. Edge pixels that
are at least half covered become opaque and are blended with MATTE, a light grey close to the
button-face colour behind the picture; the others stay transparent.

Palette: index 0 is the transparent colour (MATTE), index 1 is BRAND_NAVY, the flat colour of the
emblem's inner rim (the ring between radii RIM_INNER and RIM_OUTER around CENTRE), and indices 2..255
come from a median cut of the remaining colours, refined by two rounds of k-means; every pixel takes
its nearest palette colour, without dithering. The output depends on nothing but this script.

Standard library only. The header says GIF87a, as the splash picture always has, while a graphic
control extension marks index 0 as transparent; decoders accept that combination.
"""

import math
import os
import sys

WIDTH, HEIGHT = 640, 411
MATTE = (220, 220, 220)
BRAND_NAVY = (16, 38, 84)

CENTRE = (94.0, 95.0)      # the emblem's centre, in pixel coordinates (pixel x covers x..x+1)
GEAR_TIP = 88.0            # radius of the gear teeth's tips
GEAR_BODY = 79.0           # radius of the gear ring between the teeth
RIM_OUTER = 71.0           # the navy rim lies between these radii
RIM_INNER = 65.0
TEETH = 12


# ---------------------------------------------------------------------------------------------
# Small vector helpers and signed distance functions (negative inside, in pixels).

def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(e0, e1, v):
    t = clamp((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / length2)
    ex, ey = px - ax - dx * t, py - ay - dy * t
    return math.sqrt(ex * ex + ey * ey)


def polygon_sdf(contours):
    """Exact signed distance to the even-odd filled area of closed contours (point lists)."""
    edges = []
    for points in contours:
        for i, (ax, ay) in enumerate(points):
            bx, by = points[(i + 1) % len(points)]
            edges.append((ax, ay, bx, by))
    xs = [e[0] for e in edges]
    ys = [e[1] for e in edges]
    box = (min(xs), min(ys), max(xs), max(ys))

    def sdf(px, py):
        best = 1e9
        inside = False
        for ax, ay, bx, by in edges:
            d = segment_distance(px, py, ax, ay, bx, by)
            if d < best:
                best = d
            if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best

    sdf.box = box
    return sdf


def circle_sdf(cx, cy, r):
    def sdf(px, py):
        return math.hypot(px - cx, py - cy) - r
    sdf.box = (cx - r, cy - r, cx + r, cy + r)
    return sdf


def union(*parts):
    def sdf(px, py):
        return min(p(px, py) for p in parts)
    sdf.box = (min(p.box[0] for p in parts), min(p.box[1] for p in parts),
               max(p.box[2] for p in parts), max(p.box[3] for p in parts))
    return sdf


def strokes_sdf(polylines, half_width):
    """Union of round-capped strokes along polylines."""
    segments = []
    for line in polylines:
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            segments.append((ax, ay, bx, by))
    xs = [s[0] for s in segments] + [s[2] for s in segments]
    ys = [s[1] for s in segments] + [s[3] for s in segments]

    def sdf(px, py):
        return min(segment_distance(px, py, *s) for s in segments) - half_width

    sdf.box = (min(xs) - half_width, min(ys) - half_width, max(xs) + half_width, max(ys) + half_width)
    return sdf


def arc(cx, cy, rx, ry, start_degrees, end_degrees, steps=None):
    """Points along an ellipse arc; angles in degrees, 0 = right, 90 = down (screen axes)."""
    if steps is None:
        steps = max(4, int(abs(end_degrees - start_degrees) / 10))
    out = []
    for i in range(steps + 1):
        a = math.radians(start_degrees + (end_degrees - start_degrees) * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def gradient_normal(sdf, px, py, h=0.5):
    gx = sdf(px + h, py) - sdf(px - h, py)
    gy = sdf(px, py + h) - sdf(px, py - h)
    n = math.hypot(gx, gy) or 1.0
    return gx / n, gy / n


LIGHT = (-0.55, -0.83)  # towards the light: up and to the left


# ---------------------------------------------------------------------------------------------
# The canvas: premultiplied RGB plus alpha, floats in 0..255 and 0..1.

class Canvas:
    """A canvas of width x height picture units, SCALE pixels to a unit: every shape is given in
    units and sampled at each pixel's centre, so a larger scale draws the same picture sharper."""

    def __init__(self, width, height, scale=1):
        self.scale = scale
        self.width, self.height = width * scale, height * scale
        n = self.width * self.height
        self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n

    def paint(self, sdf, colour, opacity=1.0, clip=None):
        """Composites a shape over the canvas. colour(px, py, d) gives its straight RGB at a pixel
        centre; clip, an sdf, limits the shape (with anti-aliasing)."""
        s = self.scale
        for x, y, px, py in self.pixels(sdf.box):
            row = y * self.width
            d = sdf(px, py)
            cover = 0.5 - d * s
            if cover <= 0.0:
                continue
            if clip is not None:
                cover = min(cover, 0.5 - clip(px, py) * s)
                if cover <= 0.0:
                    continue
            cover = min(cover, 1.0) * opacity
            cr, cg, cb = colour(px, py, d)
            i = row + x
            keep = 1.0 - cover
            self.r[i] = cr * cover + self.r[i] * keep
            self.g[i] = cg * cover + self.g[i] * keep
            self.b[i] = cb * cover + self.b[i] * keep
            self.a[i] = cover + self.a[i] * keep

    def pixels(self, box):
        """The pixels near a box given in units: (x, y) and their centre (px, py) in units."""
        s = self.scale
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(x0 * s) - 2 * s), max(0, int(y0 * s) - 2 * s)
        x1, y1 = min(self.width, int(x1 * s) + 3 * s), min(self.height, int(y1 * s) + 3 * s)
        for y in range(y0, y1):
            for x in range(x0, x1):
                yield x, y, (x + 0.5) / s, (y + 0.5) / s

    def shade(self, sdf, tint, strength, clip=None):
        """Blends tint over existing pixels with a weight strength(px, py, d) in 0..1."""
        for x, y, px, py in self.pixels(sdf.box):
            w = strength(px, py, sdf(px, py))
            if clip is not None:
                w *= clamp(0.5 - clip(px, py) * self.scale)
            if w <= 0.0:
                continue
            i = y * self.width + x
            a = self.a[i]
            self.r[i] += (tint[0] * a - self.r[i]) * w
            self.g[i] += (tint[1] * a - self.g[i]) * w
            self.b[i] += (tint[2] * a - self.b[i]) * w

    def flatten(self):
        """Opaque colours (None for transparent) after the matte rule described above."""
        out = []
        for r, g, b, a in zip(self.r, self.g, self.b, self.a):
            if a < 0.5:
                out.append(None)
                continue
            keep = 1.0 - a
            out.append((int(round(clamp(r + MATTE[0] * keep, 0, 255))),
                        int(round(clamp(g + MATTE[1] * keep, 0, 255))),
                        int(round(clamp(b + MATTE[2] * keep, 0, 255)))))
        return out


# ---------------------------------------------------------------------------------------------
# The emblem.

def gear_sdf():
    cx, cy = CENTRE
    body = circle_sdf(cx, cy, GEAR_BODY)
    round_by = 1.6
    teeth = []
    for k in range(TEETH):
        a = 2 * math.pi * (k + 0.5) / TEETH - math.pi / 2
        ux, uy = math.cos(a), math.sin(a)
        vx, vy = -uy, ux
        corners = []
        for radius, half in ((GEAR_BODY - 6, 11.5), (GEAR_TIP - round_by, 7.0 - round_by),
                             (GEAR_TIP - round_by, -7.0 + round_by), (GEAR_BODY - 6, -11.5)):
            corners.append((cx + ux * radius + vx * half, cy + uy * radius + vy * half))
        teeth.append(polygon_sdf([corners]))

    def sdf(px, py):
        d = body(px, py)
        r = math.hypot(px - cx, py - cy)
        if r < GEAR_BODY - 8:
            return d
        a = math.atan2(py - cy, px - cx) + math.pi / 2
        k = int(math.floor(a / (2 * math.pi) * TEETH)) % TEETH
        for j in (k - 1, k, k + 1):
            d = min(d, teeth[j % TEETH](px, py) - round_by)
        return d

    sdf.box = (cx - GEAR_TIP, cy - GEAR_TIP, cx + GEAR_TIP, cy + GEAR_TIP)
    return sdf


def v_mark_contours(scale=1.0):
    """The emblem's V as its left and right halves (each a polygon), split along the centre line."""
    cx, cy = CENTRE
    top, bottom = -37.0 * scale, 41.0 * scale
    outer, arm = 44.0 * scale, 24.0 * scale
    # The inner edges run parallel to the outer ones.
    slope = outer / (bottom - top)
    inner_apex = top + (outer - arm) / slope
    left = [(cx - outer, cy + top), (cx - outer + arm, cy + top), (cx, cy + inner_apex), (cx, cy + bottom)]
    right = [(cx + outer, cy + top), (cx, cy + bottom), (cx, cy + inner_apex), (cx + outer - arm, cy + top)]
    return left, right


def draw_emblem(canvas):
    cx, cy = CENTRE
    gear = gear_sdf()
    lx, ly = LIGHT

    def steel(px, py, d):
        dx, dy = (px - cx) / GEAR_TIP, (py - cy) / GEAR_TIP
        t = clamp(0.5 + 0.5 * (dx * 0.55 + dy * 0.83))
        base = mix((232, 236, 242), (112, 122, 138), t)
        # A soft sheen across the ring.
        angle = math.atan2(py - cy, px - cx)
        sheen = 0.10 * math.cos(2.0 * (angle + math.radians(135)))
        base = tuple(c + (255 - c) * sheen if sheen > 0 else c * (1 + sheen) for c in base)
        # A bevel along the outline: lit where it faces the light.
        depth = -d
        if depth < 3.5:
            nx, ny = gradient_normal(gear, px, py)
            light = (nx * lx + ny * ly) * (1.0 - depth / 3.5)
            if light > 0:
                base = mix(base, (255, 255, 255), 0.75 * light)
            else:
                base = mix(base, (52, 58, 70), -0.65 * light)
        return base

    # A dark edge under the ring keeps the gear's outline crisp on a light background.
    canvas.paint(gear, lambda px, py, d: (58, 66, 82))

    def steel_part(px, py):
        return gear(px, py) + 1.3

    steel_part.box = gear.box
    canvas.paint(steel_part, steel)

    # The inner bevel of the ring, falling towards the rim: dark at the top left, light at the
    # bottom right, as a groove lit from the top left.
    groove = circle_sdf(cx, cy, RIM_OUTER + 3.0)

    def groove_colour(px, py, d):
        nx, ny = (px - cx), (py - cy)
        n = math.hypot(nx, ny) or 1.0
        light = -(nx * lx + ny * ly) / n
        return mix((150, 160, 174), (250, 252, 255) if light > 0 else (70, 78, 92), abs(light) * 0.8)

    canvas.paint(groove, groove_colour)

    rim = circle_sdf(cx, cy, RIM_OUTER)
    canvas.paint(rim, lambda px, py, d: BRAND_NAVY)

    disc = circle_sdf(cx, cy, RIM_INNER)
    focus = (cx - 22.0, cy - 30.0)

    def disc_colour(px, py, d):
        t = clamp(math.hypot(px - focus[0], py - focus[1]) / 98.0)
        return mix((54, 118, 206), (8, 26, 70), t ** 0.9)

    canvas.paint(disc, disc_colour)

    # An inner shadow below the rim's upper edge, so the disc sits a little lower.
    def inner_shadow(px, py, d):
        depth = -d
        facing = clamp(-((py - cy) / (RIM_INNER)) * 0.9 + 0.2)
        return 0.55 * facing * clamp(1.0 - depth / 7.0)

    canvas.shade(disc, (4, 14, 40), inner_shadow)

    left, right = v_mark_contours()
    v_left, v_right = polygon_sdf([left]), polygon_sdf([right])
    v_whole = union(v_left, v_right)

    # The V's soft shadow on the disc.
    def shadow_strength(px, py, d):
        ds = v_whole(px - 2.5, py - 3.5)
        return 0.55 * clamp(1.0 - (ds + 1.0) / 6.0)

    shadow_box = v_whole.box
    shadow_area = circle_sdf(cx, cy, RIM_INNER)
    shadow_area.box = (shadow_box[0], shadow_box[1], shadow_box[2] + 10, shadow_box[3] + 10)
    canvas.shade(shadow_area, (2, 8, 26), shadow_strength, clip=disc)

    top_y, bottom_y = v_whole.box[1], v_whole.box[3]

    def facet(lit):
        shape = v_left if lit else v_right
        top_colour = (255, 204, 82) if lit else (244, 142, 34)
        bottom_colour = (246, 136, 30) if lit else (196, 78, 14)

        def colour(px, py, d):
            t = clamp((py - top_y) / (bottom_y - top_y))
            c = mix(top_colour, bottom_colour, t)
            depth = -d
            if depth < 2.2:
                nx, ny = gradient_normal(shape, px, py)
                light = (nx * lx + ny * ly) * (1.0 - depth / 2.2)
                if light > 0:
                    c = mix(c, (255, 246, 220), 0.8 * light)
                else:
                    c = mix(c, (120, 40, 6), -0.5 * light)
            return c
        return shape, colour

    for lit in (True, False):
        canvas.paint(*facet(lit))

    # A faint gloss over the upper half of the disc.
    gloss = polygon_sdf([arc(cx, cy - 22.0, 58.0, 40.0, 180, 360, 36)])

    def gloss_strength(px, py, d):
        return 0.10 * clamp(-d / 10.0) * clamp(1.0 - (py - (cy - 62)) / 40.0)

    canvas.shade(gloss, (255, 255, 255), gloss_strength, clip=circle_sdf(cx, cy, RIM_INNER - 1.5))


# ---------------------------------------------------------------------------------------------
# Lettering. The wordmark's letters are filled outlines on a grid 10 units high; the smaller
# lines use a stroked alphabet on the same grid.

def wordmark_letters():
    s = 2.3  # stem width
    letters = {}
    letters["V"] = (8.0, [[[(0, 0), (2.4, 0), (4, 5.93), (5.6, 0), (8, 0), (5.3, 10), (2.7, 10)]]])
    letters["E"] = (6.5, [[[(0, 0), (6.5, 0), (6.5, 2.1), (s, 2.1), (s, 3.95), (6, 3.95), (6, 6.05),
                            (s, 6.05), (s, 7.9), (6.5, 7.9), (6.5, 10), (0, 10)]]])
    letters["L"] = (6.3, [[[(0, 0), (s, 0), (s, 7.9), (6.3, 7.9), (6.3, 10), (0, 10)]]])
    letters["T"] = (7.0, [[[(0, 0), (7, 0), (7, 2.1), (3.5 + s / 2, 2.1), (3.5 + s / 2, 10),
                            (3.5 - s / 2, 10), (3.5 - s / 2, 2.1), (0, 2.1)]]])
    k = 0.27  # horizontal run of the A's sides per unit of height

    def left_in(y):
        return 2.4 + k * (10 - y)

    def right_in(y):
        return 5.6 - k * (10 - y)

    apex = 10 - 3.2 / (2 * k)
    letters["A"] = (8.0, [[[(0, 10), (2.7, 0), (5.3, 0), (8, 10), (5.6, 10), (right_in(7.9), 7.9),
                            (left_in(7.9), 7.9), (2.4, 10)],
                           [(left_in(5.9), 5.9), (4.0, apex), (right_in(5.9), 5.9)]]])
    letters["X"] = (8.0, [[[(0, 0), (2.5, 0), (8, 10), (5.5, 10)]],
                          [[(5.5, 0), (8, 0), (2.5, 10), (0, 10)]]])
    bowl_r, bowl_cx = 3.05, 4.2
    counter_r = bowl_r - 2.05
    outer = [(0, 0), (bowl_cx, 0)] + arc(bowl_cx, bowl_r, bowl_r, bowl_r, -90, 90, 18)[1:-1] + \
            [(bowl_cx, 2 * bowl_r), (s, 2 * bowl_r), (s, 10), (0, 10)]
    counter = [(s, 2.05), (bowl_cx, 2.05)] + arc(bowl_cx, bowl_r, counter_r, counter_r, -90, 90, 10)[1:-1] + \
              [(bowl_cx, 2 * bowl_r - 2.05), (s, 2 * bowl_r - 2.05)]
    letters["R"] = (7.6, [[outer, counter], [[(3.3, 5.4), (5.7, 5.4), (7.7, 10), (5.2, 10)]]])
    return letters


def stroke_letters():
    """Centre lines of a geometric alphabet, 10 units high, as (advance, polylines)."""
    g = {}
    g["A"] = (7, [[(0, 10), (3.5, 0), (7, 10)], [(1.3, 6.4), (5.7, 6.4)]])
    g["C"] = (6.6, [arc(3.6, 5, 3.6, 5, 320, 40)])
    g["D"] = (6.6, [[(3, 0), (0, 0), (0, 10), (3, 10)] + arc(3, 5, 3.6, 5, 90, -90)[1:]])
    g["E"] = (5.6, [[(5.6, 0), (0, 0), (0, 10), (5.6, 10)], [(0, 5), (4.8, 5)]])
    g["I"] = (0, [[(0, 0), (0, 10)]])
    g["L"] = (5.4, [[(0, 0), (0, 10), (5.4, 10)]])
    g["N"] = (6.6, [[(0, 10), (0, 0), (6.6, 10), (6.6, 0)]])
    g["O"] = (7.4, [arc(3.7, 5, 3.7, 5, 0, 360, 40)])
    g["P"] = (5.8, [[(0, 10), (0, 0), (3, 0)] + arc(3, 2.75, 2.8, 2.75, -90, 90, 12)[1:] + [(0, 5.5)]])
    g["R"] = (6.0, [[(0, 10), (0, 0), (3, 0)] + arc(3, 2.75, 2.8, 2.75, -90, 90, 12)[1:] + [(0, 5.5)],
                    [(2.9, 5.5), (6.0, 10)]])
    g["S"] = (6.0, [arc(3, 2.6, 3, 2.6, -30, -270, 16) + arc(3, 7.4, 3, 2.6, -90, 150, 16)[1:]])
    g["T"] = (6.6, [[(0, 0), (6.6, 0)], [(3.3, 0), (3.3, 10)]])
    g["U"] = (6.4, [[(0, 0)] + arc(3.2, 6.8, 3.2, 3.2, 180, 0, 16) + [(6.4, 0)]])
    g[" "] = (4.0, [])
    return g


def draw_wordmark(canvas, x, y, height, skew, spacing):
    letters = wordmark_letters()
    unit = height / 10.0
    top, bottom = (20, 50, 104), (10, 26, 66)

    def place(points, origin):
        return [(origin + (px + skew * (10 - py)) * unit, y + py * unit) for px, py in points]

    def colour(px, py, d):
        return mix(top, bottom, clamp((py - y) / height))

    kerning = {"LT": -1.4, "TR": -0.3}
    word = "VELTRAX"
    for i, ch in enumerate(word):
        advance, shapes = letters[ch]
        parts = [polygon_sdf([place(c, x) for c in contours]) for contours in shapes]
        canvas.paint(union(*parts) if len(parts) > 1 else parts[0], colour)
        x += (advance + spacing + kerning.get(word[i:i + 2], 0.0)) * unit
    return x - spacing * unit


def draw_text(canvas, text, x, y, height, weight, spacing, colour, skew=0.0):
    """Draws text in the stroked alphabet; returns the x after the last letter."""
    glyphs = stroke_letters()
    unit = height / 10.0
    for ch in text:
        advance, lines = glyphs[ch]
        if lines:
            placed = [[(x + (px + skew * (10 - py)) * unit, y + py * unit) for px, py in line]
                      for line in lines]
            canvas.paint(strokes_sdf(placed, weight / 2.0), lambda px, py, d: colour)
        x += (advance + spacing) * unit
    return x - spacing * unit


def text_width(text, height, spacing):
    glyphs = stroke_letters()
    unit = height / 10.0
    return sum((glyphs[ch][0] + spacing) * unit for ch in text) - spacing * unit


def draw_lettering(canvas):
    left = 214.0
    right = draw_wordmark(canvas, left, 46.0, 58.0, skew=0.16, spacing=1.3)
    # An orange rule under the wordmark, as wide as it.
    rule = polygon_sdf([[(left + 2, 118.0), (right + 3, 118.0), (right + 2.2, 123.0), (left + 1.2, 123.0)]])
    canvas.paint(rule, lambda px, py, d: mix((250, 170, 50), (226, 100, 20), clamp((px - left) / (right - left))))
    # "CONTROLLERS" under the rule, spread to the wordmark's width.
    word = "CONTROLLERS"
    height = 17.0
    plain = text_width(word, height, 0.0)
    gap = (right - left - 4 - plain) / (len(word) - 1) / (height / 10.0)
    draw_text(canvas, word, left + 2, 136.0, height, 3.0, gap, (84, 96, 114))
    # The tagline along the bottom of the picture.
    tagline = "PRECISION INDUSTRIAL CONTROL"
    height = 13.0
    width = text_width(tagline, height, 2.6)
    draw_text(canvas, tagline, WIDTH - 24.0 - width, HEIGHT - 38.0, height, 2.0, 2.6, (110, 120, 136))
    # A hairline above the tagline, fading out towards the left.
    line = polygon_sdf([[(24.0, HEIGHT - 52.0), (WIDTH - 24.0, HEIGHT - 52.0),
                         (WIDTH - 24.0, HEIGHT - 50.6), (24.0, HEIGHT - 50.6)]])

    def fade(px, py, d):
        return mix((236, 238, 242), (150, 160, 176), smoothstep(24.0, WIDTH * 0.6, px))

    canvas.paint(line, fade)


# ---------------------------------------------------------------------------------------------
# Palette (median cut) and GIF writing.

def median_cut(histogram, count):
    """Up to count colours representing histogram ({rgb: weight}), deterministically."""
    boxes = [sorted(histogram.items())]
    while len(boxes) < count:
        best, best_score = None, 0.0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            weight = sum(w for _, w in box)
            spread = max(max(c[0][k] for c in box) - min(c[0][k] for c in box) for k in range(3))
            score = spread * spread * weight
            if score > best_score:
                best, best_score = i, score
        if best is None:
            break
        box = boxes.pop(best)
        ranges = [max(c[0][k] for c in box) - min(c[0][k] for c in box) for k in range(3)]
        axis = ranges.index(max(ranges))
        box.sort(key=lambda c: (c[0][axis], c[0]))
        half = sum(w for _, w in box) / 2.0
        running, cut = 0, 1
        for j, (_, w) in enumerate(box):
            running += w
            if running >= half:
                cut = j + 1 if j + 1 < len(box) else j
                break
        cut = max(1, min(cut, len(box) - 1))
        boxes.insert(best, box[cut:])
        boxes.insert(best, box[:cut])
    palette = []
    for box in boxes:
        weight = sum(w for _, w in box)
        palette.append(tuple(int(round(sum(c[k] * w for c, w in box) / weight)) for k in range(3)))
    return palette


def nearest(palette, colour):
    best, best_d = 0, None
    r, g, b = colour
    for i, (pr, pg, pb) in enumerate(palette):
        d = 2 * (pr - r) ** 2 + 4 * (pg - g) ** 2 + 3 * (pb - b) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def build_palette(colours):
    histogram = {}
    for c in colours:
        if c is not None and c != BRAND_NAVY:
            histogram[c] = histogram.get(c, 0) + 1
    free = 254
    picks = median_cut(histogram, free)
    # Two rounds of k-means to pull the colours towards their pixels.
    for _ in range(2):
        sums = [[0, 0, 0, 0] for _ in picks]
        for c, w in histogram.items():
            s = sums[nearest(picks, c)]
            s[0] += c[0] * w
            s[1] += c[1] * w
            s[2] += c[2] * w
            s[3] += w
        picks = [tuple(int(round(s[k] / s[3])) for k in range(3)) if s[3] else p
                 for p, s in zip(picks, sums)]
    palette = [MATTE, BRAND_NAVY] + picks
    while len(palette) < 256:
        palette.append((0, 0, 0))
    return palette


def index_pixels(colours, palette):
    cache = {None: 0, BRAND_NAVY: 1}
    out = bytearray(len(colours))
    choices = palette[1:]
    for i, c in enumerate(colours):
        k = cache.get(c)
        if k is None:
            k = nearest(choices, c) + 1
            cache[c] = k
        out[i] = k
    return out


def lzw_encode(indices, min_code_size=8):
    """GIF LZW: a clear code first, a clear code whenever the table is full, the end code last."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    bits, nbits = 0, 0
    size = min_code_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {}
    next_code = end + 1
    emit(clear)
    prefix = None
    for value in indices:
        if prefix is None:
            prefix = value
            continue
        key = (prefix, value)
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        table[key] = next_code
        if next_code == (1 << size) and size < 12:
            size += 1
        next_code += 1
        if next_code == 4096:
            emit(clear)
            table.clear()
            next_code = end + 1
            size = min_code_size + 1
        prefix = value
    if prefix is not None:
        emit(prefix)
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif_bytes(width, height, palette, indices):
    le16 = lambda v: bytes((v & 0xFF, v >> 8))
    out = bytearray(b"GIF87a")
    out += le16(width) + le16(height) + bytes((0xF7, 0, 0))  # global table of 256, 8-bit colour
    for c in palette:
        out += bytes(c)
    out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))  # transparent index 0
    out += b"\x2c" + le16(0) + le16(0) + le16(width) + le16(height) + b"\x00"  # one full-size image
    out.append(8)
    data = lzw_encode(indices, 8)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3b"
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    arguments = sys.argv[1:]
    scale = 1
    if arguments[:1] == ["--scale"] and len(arguments) >= 2 and arguments[1].isdigit():
        scale = int(arguments[1])
        arguments = arguments[2:]
    if scale < 1 or len(arguments) > 1:
        raise SystemExit("usage: make_logo.py [--scale N] [OUTPUT]")
    default = "logo.gif" if scale == 1 else f"logo@{scale}x.gif"
    target = arguments[0] if arguments else os.path.join(here, default)
    canvas = Canvas(WIDTH, HEIGHT, scale)
    draw_emblem(canvas)
    draw_lettering(canvas)
    colours = canvas.flatten()
    # The splash box shows x < 189, y < 195 units; keep a margin of clear pixels inside its edges.
    for y in range(195 * scale):
        for x in range(189 * scale):
            if colours[y * canvas.width + x] is not None and (x >= 185 * scale or y >= 190 * scale):
                raise SystemExit(f"the emblem reaches the splash box's edge at {x},{y}")
    palette = build_palette(colours)
    indices = index_pixels(colours, palette)
    with open(target, "wb") as f:
        f.write(gif_bytes(canvas.width, canvas.height, palette, indices))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A plain model of the color reduction, kept apart from the C++ code.

It writes reference_reductions.txt: for a few small pictures and every
reduction method and dither kind, the color table and the indexes a
reduction must give. Run it from this folder: python3 reference_model.py
"""

def div(a, b):
    """Integer division truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q

def clamp(v):
    return 0 if v < 0 else (255 if v > 255 else v)

# ---- palettes ----
STOCK = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (192, 220, 192), (166, 202, 240), (255, 251, 240), (160, 160, 164), (128, 128, 128),
         (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

def web_safe():
    return [(51 * r, 51 * g, 51 * b) for r in range(6) for g in range(6) for b in range(6)]

def halftone():
    p = STOCK[:10] + web_safe()
    p += [(i * 255 // 21,) * 3 for i in range(1, 21)]
    return p + STOCK[10:]

# ---- lookups ----
class Fast:
    def __init__(self, palette):
        self.entries = list(palette[:256])
        self.cache = {}
        for i, (r, g, b) in enumerate(self.entries):
            self.cache.setdefault(self.key(r, g, b), i)
    @staticmethod
    def key(r, g, b):
        return ((b >> 3) << 10) + ((g >> 3) << 5) + (r >> 3)
    def map(self, r, g, b):
        k = self.key(r, g, b)
        if k not in self.cache:
            best, idx = 0x30000, 0
            for i, (er, eg, eb) in enumerate(self.entries):
                d = abs(er - r) + abs(eg - g) + abs(eb - b)
                if d < best:
                    best, idx = d, i
            self.cache[k] = idx
        i = self.cache[k]
        return i, self.entries[i]

class Netscape:
    def map(self, r, g, b):
        r, g, b = (r + 3) // 51, (g + 3) // 51, (b + 3) // 51
        return 36 * r + 6 * g + b, (51 * r, 51 * g, 51 * b)

class Gray:
    def map(self, r, g, b):
        l = (77 * r + 150 * g + 29 * b) >> 8
        return l, (l, l, l)

class Mono:
    def map(self, r, g, b):
        return (1, (255,) * 3) if 77 * r + 150 * g + 29 * b > 32512 else (0, (0,) * 3)

# ---- mappers: each maps one row in its scan order ----
class Closest:
    def __init__(self, width, lookup):
        self.w, self.lookup, self.step = width, lookup, 1
    def columns(self):
        return range(self.w) if self.step == 1 else range(self.w - 1, -1, -1)
    def row(self, pixels):
        out = [0] * self.w
        for c in self.columns():
            out[c] = self.pixel(c, pixels[c])
        self.next_row()
        self.step = -self.step
        return out
    def pixel(self, c, rgb):
        return self.lookup.map(*rgb)[0]
    def next_row(self):
        pass

class Floyd(Closest):
    def __init__(self, width, lookup):
        super().__init__(width, lookup)
        self.E = [[0] * (width + 2) for _ in range(3)]
        self.p = 0
        self.carry = [0, 0, 0]; self.below = [0, 0, 0]; self.bprev = [0, 0, 0]
    def pixel(self, c, rgb):
        corr = []
        for ch in range(3):
            self.carry[ch] = clamp(rgb[ch] + div(self.E[ch][self.p] + self.carry[ch] + 8, 16))
            corr.append(self.carry[ch])
        idx, chosen = self.lookup.map(*corr)
        for ch in range(3):
            err = corr[ch] - chosen[ch]
            self.carry[ch] = err
            if err != 0:
                self.E[ch][self.p] = self.bprev[ch] + 3 * err
                self.bprev[ch] = self.below[ch] + 5 * err
                self.below[ch] = err
                self.carry[ch] = 7 * err
            else:
                self.carry[ch] = 0
        self.p += self.step
        return idx
    def next_row(self):
        for ch in range(3):
            self.E[ch][self.p] = self.bprev[ch]
            self.carry[ch] = self.below[ch] = self.bprev[ch] = 0
        # the step turns after this (in row())
        self.p = 0 if -self.step == 1 else self.w + 1

# kernels: per row a dict offset (in units of d) -> weight
KERNELS = {
    'stucki': (42, [{1: 8, 2: 4}, {-2: 2, -1: 4, 0: 8, 1: 4, 2: 2}, {-2: 1, -1: 2, 0: 4, 1: 2, 2: 1}]),
    'sierra': (32, [{1: 5, 2: 3}, {-2: 2, -1: 4, 0: 5, 1: 4, 2: 2}, {-1: 2, 0: 3, 1: 2}]),
    'jajuni': (48, [{1: 7, 2: 5}, {-2: 3, -1: 5, 0: 7, 1: 5, 2: 3}, {-2: 1, -1: 3, 0: 5, 1: 3, 2: 1}]),
    'stevearche': (200, [{2: 32}, {-3: 12, -1: 26, 1: 30, 3: 16}, {-2: 12, 0: 26, 2: 12},
                         {-3: 5, -1: 12, 1: 12, 3: 5}]),
    'burkes': (32, [{1: 8, 2: 4}, {-2: 2, -1: 4, 0: 8, 1: 4, 2: 2}]),
}

class Kernel(Closest):
    def __init__(self, width, lookup, name):
        super().__init__(width, lookup)
        self.div, self.kernel = KERNELS[name]
        self.spare = 3 if name == 'stevearche' else 2
        n = width + 2 * self.spare
        self.rows = [[[0] * n for _ in self.kernel] for _ in range(3)]
    def pixel(self, c, rgb):
        p = c + self.spare
        corr = [clamp(rgb[ch] + div(self.rows[ch][0][p] + self.div // 2, self.div)) for ch in range(3)]
        idx, chosen = self.lookup.map(*corr)
        for ch in range(3):
            err = corr[ch] - chosen[ch]
            if err == 0:
                continue
            for k, weights in enumerate(self.kernel):
                for off, w in weights.items():
                    self.rows[ch][k][p + off * self.step] += w * err
        return idx
    def next_row(self):
        for ch in range(3):
            r = self.rows[ch]
            cleared = [0] * len(r[0])
            self.rows[ch] = r[1:] + [cleared]

MAPPERS = ['closest', 'floyd', 'stucki', 'sierra', 'jajuni', 'stevearche', 'burkes']

def make_mapper(kind, width, lookup):
    if kind == 'closest':
        return Closest(width, lookup)
    if kind == 'floyd':
        return Floyd(width, lookup)
    return Kernel(width, lookup, kind)

# ---- octree ----
class Node:
    def __init__(self, leaf):
        self.leaf, self.count, self.sums, self.children, self.next = leaf, 0, [0, 0, 0], [None] * 8, None

class Octree:
    def __init__(self, max_colors, bits=8):
        self.max, self.bits, self.root, self.leaves = max_colors, bits, None, 0
        self.lists = [None] * 8
    def new(self, level):
        n = Node(level == self.bits)
        if n.leaf:
            self.leaves += 1
        else:
            n.next, self.lists[level] = self.lists[level], n
        return n
    def add(self, r, g, b):
        if self.root is None:
            self.root = self.new(0)
        node, level = self.root, 0
        while not node.leaf:
            m = 128 >> level
            i = (4 if r & m else 0) + (2 if g & m else 0) + (1 if b & m else 0)
            if node.children[i] is None:
                node.children[i] = self.new(level + 1)
            node, level = node.children[i], level + 1
        node.count += 1
        node.sums = [node.sums[0] + r, node.sums[1] + g, node.sums[2] + b]
        while self.leaves > self.max:
            self.merge()
    def merge(self):
        level = self.bits - 1
        while level > 0 and self.lists[level] is None:
            level -= 1
        n = self.lists[level]
        self.lists[level] = n.next
        kids = [c for c in n.children if c is not None]
        n.count += sum(c.count for c in kids)
        n.sums = [sum(c.sums[k] for c in kids) for k in range(3)]
        n.children = [None] * 8
        n.leaf = True
        self.leaves -= len(kids) - 1
    def colors(self):
        out = []
        def walk(n):
            if n.leaf:
                out.append(tuple(s // n.count for s in n.sums) if n.count else (0, 0, 0))
            else:
                for c in n.children:
                    if c is not None:
                        walk(c)
        if self.root:
            walk(self.root)
        return out

def octree_palette(picture, count, system):
    q = Octree(236 if system else count)
    for row in picture:
        for rgb in row:
            q.add(*rgb)
    leaves = q.colors()
    if system:
        mid = leaves + [(0, 0, 0)] * (236 - len(leaves))
        return STOCK[:10] + mid + STOCK[10:]
    return leaves or [(0, 0, 0)]

# ---- the driver ----
CUSTOM = [(0, 0, 0), (20, 0, 0), (250, 250, 250), (40, 80, 160), (200, 30, 30)]

def method_palette(method, picture, bits):
    if method == 'system20': return STOCK, Fast(STOCK)
    if method == 'halftone': p = halftone(); return p, Fast(p)
    if method == 'systemgray': p = [(v, v, v) for v in (0, 128, 192, 255)]; return p, Fast(p)
    if method == 'blackwhite': return [(0, 0, 0), (255, 255, 255)], Mono()
    if method == 'grayramp': return [(i, i, i) for i in range(256)], Gray()
    if method == 'websafe': return web_safe(), Netscape()
    if method == 'octree':
        p = octree_palette(picture, min(1 << (bits & 31), 256), False); return p, Fast(p)
    if method == 'octreesystem': p = octree_palette(picture, 256, True); return p, Fast(p)
    if method == 'custom': return CUSTOM, Fast(CUSTOM)
    raise ValueError(method)

METHODS = ['system20', 'halftone', 'systemgray', 'blackwhite', 'grayramp', 'websafe', 'octree',
           'octreesystem', 'custom']

def reduce(picture, method, kind, bits=8):
    palette, lookup = method_palette(method, picture, bits)
    mapper = make_mapper(kind, len(picture[0]), lookup)
    return palette, [mapper.row(row) for row in picture]

# ---- pictures ----
def lcg_picture(width, height, seed):
    s = seed
    rows = []
    for _ in range(height):
        row = []
        for _ in range(width):
            px = []
            for _ in range(3):
                s = (s * 1103515245 + 12345) & 0x7FFFFFFF
                px.append((s >> 16) & 0xFF)
            row.append(tuple(px))
        rows.append(row)
    return rows

def gradient_picture(width, height):
    return [[((x * 255) // (width - 1), (y * 255) // (height - 1), ((x + y) * 37) % 256) for x in range(width)]
            for y in range(height)]

PICTURES = {
    'noise7x5': lcg_picture(7, 5, 1),
    'gradient9x6': gradient_picture(9, 6),
    'noise1x4': lcg_picture(1, 4, 7),
}

def main():
    with open('reference_reductions.txt', 'w') as f:
        f.write('# picture method dither octreebits: palette entries (r,g,b) then rows of indexes\n')
        for pname, pic in PICTURES.items():
            f.write('picture %s %d %d %s\n' % (pname, len(pic[0]), len(pic),
                                             ' '.join('%d,%d,%d' % px for row in pic for px in row)))
        for pname, pic in PICTURES.items():
            for method in METHODS:
                for kind in MAPPERS:
                    for bits in ([8, 3, 0] if method == 'octree' else [8]):
                        palette, rows = reduce(pic, method, kind, bits)
                        f.write('case %s %s %s %d\n' % (pname, method, kind, bits))
                        f.write('palette %s\n' % ' '.join('%d,%d,%d' % c for c in palette))
                        f.write('indexes %s\n' % ' '.join(str(i) for row in rows for i in row))

if __name__ == '__main__':
    main()

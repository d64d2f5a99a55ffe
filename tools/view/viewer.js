// The viewer of `scene-frame view`: draws and plays the frames held in the
// page's #scene-data element. Frames stay in their compact arrays; the one
// on screen is read into objects when it is drawn.
'use strict';
(function () {
  const OBJECT_HAS_BOX = 0x20;
  const OBJECT_HAS_POLYGON = 0x40;
  const OBJECT_HAS_VELOCITY = 0x80;
  const OBJECT_HAS_VELOCITY3D = 0x10000;
  const OBJECT_HAS_POSITION = 0x20000;
  const OBJECT_HAS_LABEL = 0x40000;
  const OBJECT_HAS_AREA = 0x80000;
  const OBJECT_HAS_COVARIANCE = 0x100000;
  const EVENT_HAS_OBJECT_ID = 0x200;
  const ACTION_NAMES = ['delete', 'split', 'merge'];
  const BACKGROUND = '#ffffff';
  const GRID = '#e6e9ee';
  const AXIS = '#c3c9d2';

  const started = performance.now();
  const data = JSON.parse(document.getElementById('scene-data').textContent);
  const parsed = performance.now();
  const frames = data.frames;
  const scale = Math.pow(2, -data.frac_bits);

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const ctx = canvas.getContext('2d');
  const status = $('status');
  const slider = $('slider');
  const playButton = $('play');
  const fields = $('fields');
  const inspectorTitle = $('inspector-title');
  const eventList = $('events');

  // An unsigned value beyond 2^53 arrives as a string of its digits.
  function has(flags, bit) {
    if (typeof flags === 'string') {
      return (BigInt(flags) & BigInt(bit)) !== 0n;
    }
    return Math.floor(flags / bit) % 2 === 1;
  }

  // ------------------------------------------------------------ reading

  function readFrame(r) {
    const f = {
      n: r[0], file: r[1], index: r[2], offset: r[3], length: r[4],
      flags: r[5], time: r[6], realTime: r[7], objects: [], events: [],
    };
    let i = 8;
    const take = (count) => {
      const out = r.slice(i, i + count);
      i += count;
      return out;
    };
    const objects = r[i++];
    for (let k = 0; k < objects; ++k) {
      const o = { id: r[i++], flags: r[i++], confidence: r[i++] };
      if (has(o.flags, OBJECT_HAS_BOX)) o.box = take(4);
      if (has(o.flags, OBJECT_HAS_POLYGON)) {
        const n = r[i++];
        o.polygon = [];
        let x = 0;
        let y = 0;
        for (let p = 0; p < n; ++p) {
          x += r[i++];
          y += r[i++];
          o.polygon.push([x, y]);
        }
      }
      if (has(o.flags, OBJECT_HAS_VELOCITY)) o.velocity = take(2);
      if (has(o.flags, OBJECT_HAS_VELOCITY3D)) o.velocity3d = take(3);
      if (has(o.flags, OBJECT_HAS_POSITION)) o.position = take(3);
      if (has(o.flags, OBJECT_HAS_LABEL)) o.label_id = r[i++];
      if (has(o.flags, OBJECT_HAS_AREA)) o.area = r[i++];
      if (has(o.flags, OBJECT_HAS_COVARIANCE)) o.covariance = take(r[i++]);
      f.objects.push(o);
    }
    const events = r[i++];
    for (let k = 0; k < events; ++k) {
      const e = { action: r[i++], flags: r[i++] };
      if (has(e.flags, EVENT_HAS_OBJECT_ID)) e.object_id = r[i++];
      e.num_object_ids = r[i++];
      const ids = r[i++];
      if (ids > 0) e.object_ids = take(ids);
      f.events.push(e);
    }
    return f;
  }

  // ------------------------------------------------- JSON, as dump prints

  // The decimal digits and exponent the tool's JSON writer chooses for a
  // positive finite double, by the Grisu2 method its JSON library uses: the
  // digits read back as the same double but are not always the shortest or
  // closest ones, so the browser's own printing would now and then differ in
  // the last digit. 64-bit arithmetic as BigInt, wrapping as unsigned.
  const U64 = (1n << 64n) - 1n;
  const u64 = (v) => v & U64;
  const bits = new BigUint64Array(1);
  const asDouble = new Float64Array(bits.buffer);
  const bitLength = (v) => v.toString(2).length;
  const powers = new Map();

  // c = f * 2^e, 10^k rounded to a 64-bit significand.
  function cachedPower(k) {
    let c = powers.get(k);
    if (c) return c;
    if (k >= 0) {
      const n = 10n ** BigInt(k);
      const e = bitLength(n) - 64;
      c = { f: e > 0 ? (n + (1n << BigInt(e - 1))) >> BigInt(e) : n << BigInt(-e), e };
    } else {
      const d = 10n ** BigInt(-k);
      let s = bitLength(d) + 62;
      while ((1n << BigInt(s)) / d < (1n << 63n)) ++s;
      while ((1n << BigInt(s - 1)) / d >= (1n << 63n)) --s;
      c = { f: ((1n << BigInt(s)) * 2n + d) / (2n * d), e: -s };
    }
    powers.set(k, c);
    return c;
  }

  const normalize = (x) => {
    const shift = 64 - bitLength(x.f);
    return { f: x.f << BigInt(shift), e: x.e - shift };
  };
  const multiply = (x, y) => ({ f: (x.f * y.f + (1n << 63n)) >> 64n, e: x.e + y.e + 64 });

  function grisu2(x) {
    asDouble[0] = x;
    const E = Number(bits[0] >> 52n);
    const F = bits[0] & ((1n << 52n) - 1n);
    const v = E === 0 ? { f: F, e: -1074 } : { f: F + (1n << 52n), e: E - 1075 };
    const plus = normalize({ f: 2n * v.f + 1n, e: v.e - 1 });
    const minusRaw = F === 0n && E > 1 ? { f: 4n * v.f - 1n, e: v.e - 2 }
      : { f: 2n * v.f - 1n, e: v.e - 1 };
    const minus = { f: minusRaw.f << BigInt(minusRaw.e - plus.e), e: plus.e };
    const w = normalize(v);

    const alphaGap = -60 - plus.e - 1;
    const k = Math.trunc(alphaGap * 78913 / 262144) + (alphaGap > 0 ? 1 : 0);
    const ck = -300 + 8 * Math.trunc((300 + k + 7) / 8);
    const c = cachedPower(ck);
    const W = multiply(w, c);
    const Mminus = { f: multiply(minus, c).f + 1n, e: W.e };
    const Mplus = { f: multiply(plus, c).f - 1n, e: W.e };
    let exponent = -ck;

    let delta = u64(Mplus.f - Mminus.f);
    let dist = u64(Mplus.f - W.f);
    const shift = BigInt(-Mplus.e);
    const one = 1n << shift;
    let p1 = Mplus.f >> shift;
    let p2 = Mplus.f & (one - 1n);
    const digits = [];
    const round = (rest, tenK) => {
      while (rest < dist && u64(delta - rest) >= tenK &&
             (u64(rest + tenK) < dist || u64(dist - rest) > u64(rest + tenK - dist))) {
        digits[digits.length - 1]--;
        rest = u64(rest + tenK);
      }
    };
    let pow10 = 1n;
    let n = 1;
    while (pow10 * 10n <= p1 && n < 10) {
      pow10 *= 10n;
      ++n;
    }
    while (n > 0) {
      digits.push(Number(p1 / pow10));
      p1 %= pow10;
      --n;
      const rest = u64((p1 << shift) + p2);
      if (rest <= delta) {
        exponent += n;
        round(rest, u64(pow10 << shift));
        return [digits.join(''), exponent];
      }
      pow10 /= 10n;
    }
    let m = 0;
    for (;;) {
      p2 = u64(p2 * 10n);
      digits.push(Number(p2 >> shift));
      p2 &= one - 1n;
      ++m;
      delta = u64(delta * 10n);
      dist = u64(dist * 10n);
      if (p2 <= delta) break;
    }
    exponent -= m;
    round(p2, one);
    return [digits.join(''), exponent];
  }

  // A host value as a real number, printed as the tool's JSON writer prints
  // it: "%g"-like, with ".0" on whole numbers.
  function real(v) {
    let x = v * scale;
    if (x === 0) return '0.0';
    let sign = '';
    if (x < 0) {
      sign = '-';
      x = -x;
    }
    const [digits, exponent] = grisu2(x);
    const k = digits.length;
    const n = k + exponent;
    let out;
    if (k <= n && n <= 15) {
      out = digits + '0'.repeat(n - k) + '.0';
    } else if (n > 0 && n <= 15) {
      out = digits.slice(0, n) + '.' + digits.slice(n);
    } else if (n > -4 && n <= 0) {
      out = '0.' + '0'.repeat(-n) + digits;
    } else {
      const e = n - 1;
      out = (k === 1 ? digits : digits[0] + '.' + digits.slice(1)) + 'e' +
        (e < 0 ? '-' : '+') + String(Math.abs(e)).padStart(2, '0');
    }
    return sign + out;
  }

  const int = (v) => String(v);
  const group = (names, values, fmt) =>
    '{' + names.map((name, i) => '"' + name + '":' + fmt(values[i])).join(',') + '}';
  const list = (values, fmt) => '[' + values.map(fmt).join(',') + ']';
  const vertices = (points, fmt) => list(points, (p) => list(p, fmt));

  // [name, JSON text] of every field of an object, in the order dump prints.
  function objectFields(o) {
    const out = [['id', int(o.id)], ['flags', int(o.flags)],
      ['confidence', int(o.confidence)], ['confidence_real', real(o.confidence)]];
    const pair = (name, names, values) => {
      out.push([name, group(names, values, int)]);
      out.push([name + '_real', group(names, values, real)]);
    };
    if (o.box) pair('box', ['x', 'y', 'width', 'height'], o.box);
    if (o.polygon) {
      out.push(['polygon', vertices(o.polygon, int)]);
      out.push(['polygon_real', vertices(o.polygon, real)]);
    }
    if (o.velocity) pair('velocity', ['x', 'y'], o.velocity);
    if (o.velocity3d) pair('velocity3d', ['x', 'y', 'z'], o.velocity3d);
    if (o.position) pair('position', ['x', 'y', 'z'], o.position);
    if (o.label_id !== undefined) out.push(['label_id', int(o.label_id)]);
    if (o.area !== undefined) {
      out.push(['area', int(o.area)]);
      out.push(['area_real', real(o.area)]);
    }
    if (o.covariance) {
      out.push(['covariance', list(o.covariance, int)]);
      out.push(['covariance_real', list(o.covariance, real)]);
    }
    return out;
  }

  function eventFields(e) {
    const out = [['action', int(e.action)]];
    if (Number.isInteger(e.action) && e.action >= 0 && e.action < ACTION_NAMES.length) {
      out.push(['action_name', '"' + ACTION_NAMES[e.action] + '"']);
    }
    out.push(['flags', int(e.flags)]);
    if (e.object_id !== undefined) out.push(['object_id', int(e.object_id)]);
    out.push(['num_object_ids', int(e.num_object_ids)]);
    if (e.object_ids) out.push(['object_ids', list(e.object_ids, int)]);
    return out;
  }

  const compact = (pairs) => '{' + pairs.map(([k, v]) => '"' + k + '":' + v).join(',') + '}';

  // The line `scene-frame dump --json` prints for the frame.
  function frameJson(f) {
    return compact([['frame', int(f.index)], ['offset', int(f.offset)],
      ['length', int(f.length)], ['frac_bits', int(data.frac_bits)], ['flags', int(f.flags)],
      ['time', int(f.time)],
      ['objects', '[' + f.objects.map((o) => compact(objectFields(o))).join(',') + ']'],
      ['events', '[' + f.events.map((e) => compact(eventFields(e))).join(',') + ']']]);
  }

  // ----------------------------------------------------------- geometry

  // Where an object's arrow starts and its label goes, in host units.
  function anchor(o) {
    if (o.position) return [o.position[0], o.position[1]];
    if (o.box) return [o.box[0] + o.box[2] / 2, o.box[1] + o.box[3] / 2];
    if (o.polygon && o.polygon.length > 0) {
      let x = 0;
      let y = 0;
      for (const p of o.polygon) {
        x += p[0];
        y += p[1];
      }
      return [x / o.polygon.length, y / o.polygon.length];
    }
    return null;
  }

  function velocityOf(o) {
    if (o.velocity) return o.velocity;
    if (o.velocity3d) return o.velocity3d;
    return null;
  }

  const median = (values) => {
    if (values.length === 0) return 0;
    values.sort((a, b) => a - b);
    return values[Math.floor(values.length / 2)];
  };

  // 1, 2 or 5 times a power of ten, at most v.
  function roundDown125(v) {
    const p = Math.pow(10, Math.floor(Math.log10(v)));
    const m = v / p;
    return (m >= 5 ? 5 : m >= 2 ? 2 : 1) * p;
  }

  // The extent of the whole stream, and how long a velocity arrow is drawn:
  // the typical speed as long as the typical box.
  function survey() {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const add = (x, y) => {
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    };
    const sizes = [];
    const speeds = [];
    const step = Math.max(1, Math.floor(frames.length / 2000));
    frames.forEach((r, k) => {
      const f = readFrame(r);
      for (const o of f.objects) {
        if (o.box) {
          add(o.box[0], o.box[1]);
          add(o.box[0] + o.box[2], o.box[1] + o.box[3]);
        }
        if (o.polygon) o.polygon.forEach((p) => add(p[0], p[1]));
        if (o.position) add(o.position[0], o.position[1]);
        if (k % step === 0) {
          if (o.box) sizes.push(Math.max(Math.abs(o.box[2]), Math.abs(o.box[3])));
          const v = velocityOf(o);
          if (v) speeds.push(Math.hypot(v[0], v[1]));
        }
      }
    });
    if (minX > maxX) {
      minX = 0;
      minY = 0;
      maxX = 1 / scale;
      maxY = 1 / scale;
    }
    const size = median(sizes);
    const speed = median(speeds);
    const arrow = size > 0 && speed > 0 ? roundDown125(size / speed) : 1;
    return { minX, minY, maxX, maxY, arrow };
  }

  // ------------------------------------------------------------ drawing

  const extent = survey();
  const surveyed = performance.now();
  // fitted: the view shows the whole stream, and does again after a resize.
  const view = { cx: 0, cy: 0, s: 1, fitted: true };
  let width = 1;
  let height = 1;
  let current = 0;
  let shown = null; // the frame on screen, read
  let playing = false;
  let hoverId = null;
  let pinnedId = null;

  const toScreen = (x, y) => [(x - view.cx) * view.s + width / 2,
    height / 2 - (y - view.cy) * view.s];
  const toWorld = (px, py) => [(px - width / 2) / view.s + view.cx,
    (height / 2 - py) / view.s + view.cy];

  function fit() {
    const w = Math.max(extent.maxX - extent.minX, 1);
    const h = Math.max(extent.maxY - extent.minY, 1);
    view.cx = (extent.minX + extent.maxX) / 2;
    view.cy = (extent.minY + extent.maxY) / 2;
    view.s = 0.92 * Math.min(width / w, height / h);
    view.fitted = true;
    draw();
  }

  function colour(id, alpha) {
    const hue = (Math.imul(Number(id) >>> 0, 2654435761) >>> 0) % 360;
    return 'hsla(' + hue + ', 72%, 40%, ' + alpha + ')';
  }

  function opacity(o) {
    const c = Math.min(Math.max(o.confidence * scale, 0), 1);
    return 0.2 + 0.8 * c;
  }

  // Grid lines every 1, 2 or 5 times a power of ten host units, about 80
  // pixels apart, labelled in real values along the left and bottom edges.
  function drawGrid() {
    const stepWorld = roundDown125(80 / view.s * scale) / scale;
    const [x0, y0] = toWorld(0, height);
    const [x1, y1] = toWorld(width, 0);
    ctx.lineWidth = 1;
    ctx.font = '10px sans-serif';
    ctx.fillStyle = '#8a93a0';
    for (let x = Math.ceil(x0 / stepWorld) * stepWorld; x <= x1; x += stepWorld) {
      const px = Math.round(toScreen(x, 0)[0]) + 0.5;
      ctx.strokeStyle = Math.abs(x) < stepWorld / 2 ? AXIS : GRID;
      ctx.beginPath();
      ctx.moveTo(px, 0);
      ctx.lineTo(px, height);
      ctx.stroke();
      ctx.fillText(+(x * scale).toPrecision(6) + '', px + 2, height - 3);
    }
    for (let y = Math.ceil(y0 / stepWorld) * stepWorld; y <= y1; y += stepWorld) {
      const py = Math.round(toScreen(0, y)[1]) + 0.5;
      ctx.strokeStyle = Math.abs(y) < stepWorld / 2 ? AXIS : GRID;
      ctx.beginPath();
      ctx.moveTo(0, py);
      ctx.lineTo(width, py);
      ctx.stroke();
      ctx.fillText(+(y * scale).toPrecision(6) + '', 2, py - 2);
    }
  }

  function drawArrow(x0, y0, x1, y1) {
    const len = Math.hypot(x1 - x0, y1 - y0);
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
    if (len < 2) return;
    const head = Math.min(8, len / 2);
    const a = Math.atan2(y1 - y0, x1 - x0);
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x1 - head * Math.cos(a - 0.45), y1 - head * Math.sin(a - 0.45));
    ctx.lineTo(x1 - head * Math.cos(a + 0.45), y1 - head * Math.sin(a + 0.45));
    ctx.closePath();
    ctx.fill();
  }

  // Draws one object; false when it has nothing to draw.
  function drawObject(o, selected) {
    const alpha = opacity(o);
    const stroke = colour(o.id, alpha);
    let drawn = false;
    let labelAt = null;
    ctx.lineWidth = selected ? 3 : 1.5;
    ctx.strokeStyle = stroke;
    if (o.box) {
      const [l, t] = toScreen(o.box[0], o.box[1] + o.box[3]);
      const [r, b] = toScreen(o.box[0] + o.box[2], o.box[1]);
      ctx.fillStyle = colour(o.id, alpha * 0.2);
      ctx.fillRect(l, t, r - l, b - t);
      ctx.strokeRect(l, t, r - l, b - t);
      labelAt = [Math.min(l, r), Math.min(t, b) - 4];
      drawn = true;
    }
    if (o.polygon && o.polygon.length > 0) {
      ctx.beginPath();
      o.polygon.forEach((p, i) => {
        const [x, y] = toScreen(p[0], p[1]);
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      });
      ctx.closePath();
      ctx.fillStyle = colour(o.id, alpha * 0.15);
      ctx.fill();
      ctx.setLineDash([4, 3]);
      ctx.stroke();
      ctx.setLineDash([]);
      drawn = true;
    }
    const at = anchor(o);
    if (o.position) {
      const [x, y] = toScreen(o.position[0], o.position[1]);
      ctx.fillStyle = stroke;
      ctx.beginPath();
      ctx.arc(x, y, selected ? 4.5 : 3, 0, 2 * Math.PI);
      ctx.fill();
      drawn = true;
    }
    const v = velocityOf(o);
    if (v && at) {
      const [x0, y0] = toScreen(at[0], at[1]);
      const [x1, y1] = toScreen(at[0] + v[0] * extent.arrow, at[1] + v[1] * extent.arrow);
      ctx.fillStyle = stroke;
      drawArrow(x0, y0, x1, y1);
    }
    if (drawn) {
      if (!labelAt) {
        const [x, y] = toScreen(at[0], at[1]);
        labelAt = [x + 6, y - 6];
      }
      ctx.font = (selected ? 'bold ' : '') + '11px sans-serif';
      ctx.fillStyle = stroke;
      ctx.fillText('id ' + o.id + (o.label_id !== undefined ? ' · label ' + o.label_id : ''),
        labelAt[0], labelAt[1]);
    }
    return drawn;
  }

  function describeEvent(e) {
    const name = ACTION_NAMES[e.action] !== undefined ? ACTION_NAMES[e.action]
      : 'action ' + e.action;
    return name + '  ' + compact(eventFields(e));
  }

  function showStatus(f, drawnCount) {
    const parts = ['frame ' + f.index];
    if (data.files.length > 1) parts.push(data.files[f.file]);
    parts.push((current + 1) + ' of ' + frames.length + ' in the page');
    parts.push('time ' + f.time);
    parts.push('real_time ' + (f.realTime === null ? 'none' : f.realTime));
    parts.push('byte offset ' + f.offset);
    parts.push(f.length + ' bytes');
    parts.push(f.objects.length + (f.objects.length === 1 ? ' object' : ' objects'));
    parts.push(f.events.length + (f.events.length === 1 ? ' event' : ' events'));
    status.textContent = parts.join(' · ');
    const d = status.dataset;
    d.frame = String(current);
    d.index = String(f.index);
    d.n = String(f.n);
    d.time = String(f.time);
    d.objects = String(f.objects.length);
    d.drawn = String(drawnCount);
    d.events = String(f.events.length);
  }

  function showInspector() {
    const id = hoverId !== null ? hoverId : pinnedId;
    if (id === null || !shown) {
      inspectorTitle.textContent = 'Hover over an object, click to keep it';
      fields.textContent = '';
      return;
    }
    const o = shown.objects.find((x) => x.id === id);
    const how = hoverId !== null ? '' : ' (kept; click elsewhere to let go)';
    if (!o) {
      inspectorTitle.textContent = 'Object ' + id + how;
      fields.textContent = 'not in this frame';
      return;
    }
    inspectorTitle.textContent = 'Object ' + id + how;
    fields.textContent = objectFields(o).map(([k, v]) => k + ': ' + v).join('\n');
  }

  function draw() {
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(0, 0, width, height);
    if (!shown) return;
    drawGrid();
    const selected = hoverId !== null ? hoverId : pinnedId;
    let drawnCount = 0;
    for (const o of shown.objects) {
      if (drawObject(o, o.id === selected)) ++drawnCount;
    }
    showStatus(shown, drawnCount);
  }

  function go(k) {
    if (frames.length === 0) return;
    current = Math.min(Math.max(Math.trunc(k), 0), frames.length - 1);
    shown = readFrame(frames[current]);
    slider.value = String(current);
    eventList.replaceChildren(...shown.events.map((e) => {
      const li = document.createElement('li');
      li.textContent = describeEvent(e);
      return li;
    }));
    draw();
    showInspector();
  }

  // ----------------------------------------------------------- controls

  let fps = 25;
  let lastTick = 0;
  let due = 0;

  function tick(now) {
    if (!playing) return;
    due += (now - lastTick) * fps / 1000;
    lastTick = now;
    if (due >= 1) {
      const steps = Math.floor(due);
      due -= steps;
      if (current + steps >= frames.length - 1) {
        go(frames.length - 1);
        setPlaying(false);
        return;
      }
      go(current + steps);
    }
    requestAnimationFrame(tick);
  }

  function setPlaying(on) {
    playing = on && frames.length > 1;
    playButton.textContent = playing ? 'pause' : 'play';
    if (playing) {
      if (current >= frames.length - 1) go(0);
      lastTick = performance.now();
      due = 0;
      requestAnimationFrame(tick);
    }
  }

  function step(by) {
    setPlaying(false);
    go(current + by);
  }

  function resize() {
    const rect = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    width = Math.max(1, rect.width);
    height = Math.max(1, rect.height);
    canvas.width = Math.round(width * dpr);
    canvas.height = Math.round(height * dpr);
    if (view.fitted) fit();
    else draw();
  }

  // The object under a point of the canvas, the one drawn last first.
  function objectAt(px, py) {
    if (!shown) return null;
    const [x, y] = toWorld(px, py);
    for (let k = shown.objects.length - 1; k >= 0; --k) {
      const o = shown.objects[k];
      if (o.box) {
        const x0 = Math.min(o.box[0], o.box[0] + o.box[2]);
        const x1 = Math.max(o.box[0], o.box[0] + o.box[2]);
        const y0 = Math.min(o.box[1], o.box[1] + o.box[3]);
        const y1 = Math.max(o.box[1], o.box[1] + o.box[3]);
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return o.id;
      }
      if (o.polygon && o.polygon.length > 2) {
        let inside = false;
        const p = o.polygon;
        for (let i = 0, j = p.length - 1; i < p.length; j = i++) {
          if ((p[i][1] > y) !== (p[j][1] > y) &&
              x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0]) {
            inside = !inside;
          }
        }
        if (inside) return o.id;
      }
      if (o.position) {
        const [sx, sy] = toScreen(o.position[0], o.position[1]);
        if (Math.hypot(sx - px, sy - py) <= 6) return o.id;
      }
    }
    return null;
  }

  let drag = null;

  canvas.addEventListener('pointerdown', (ev) => {
    drag = { x: ev.offsetX, y: ev.offsetY, cx: view.cx, cy: view.cy, moved: false };
    canvas.setPointerCapture(ev.pointerId);
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (drag) {
      const dx = ev.offsetX - drag.x;
      const dy = ev.offsetY - drag.y;
      if (Math.hypot(dx, dy) > 3) {
        drag.moved = true;
        canvas.classList.add('dragging');
      }
      if (drag.moved) {
        view.fitted = false;
        view.cx = drag.cx - dx / view.s;
        view.cy = drag.cy + dy / view.s;
        draw();
      }
      return;
    }
    const id = objectAt(ev.offsetX, ev.offsetY);
    if (id !== hoverId) {
      hoverId = id;
      draw();
      showInspector();
    }
  });
  canvas.addEventListener('pointerup', (ev) => {
    if (drag && !drag.moved) {
      pinnedId = objectAt(ev.offsetX, ev.offsetY);
      draw();
      showInspector();
    }
    drag = null;
    canvas.classList.remove('dragging');
  });
  canvas.addEventListener('pointerleave', () => {
    if (hoverId !== null) {
      hoverId = null;
      draw();
      showInspector();
    }
  });
  canvas.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    const [x, y] = toWorld(ev.offsetX, ev.offsetY);
    view.s *= Math.exp(-ev.deltaY * 0.0015);
    view.fitted = false;
    // Keep the point under the cursor where it is.
    view.cx = x - (ev.offsetX - width / 2) / view.s;
    view.cy = y - (height / 2 - ev.offsetY) / view.s;
    draw();
  }, { passive: false });

  $('back').addEventListener('click', () => step(-1));
  $('forward').addEventListener('click', () => step(1));
  playButton.addEventListener('click', () => setPlaying(!playing));
  $('fit').addEventListener('click', fit);
  $('speed').addEventListener('change', (ev) => {
    fps = Number(ev.target.value);
  });
  slider.addEventListener('input', () => {
    setPlaying(false);
    go(Number(slider.value));
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.target instanceof HTMLSelectElement || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    if (ev.key === 'ArrowLeft') step(-1);
    else if (ev.key === 'ArrowRight') step(1);
    else if (ev.key === ' ') setPlaying(!playing);
    else return;
    ev.preventDefault();
  });
  new ResizeObserver(resize).observe(canvas);

  // ---------------------------------------------------------------- start

  const unit = 'host unit = ' + real(1) + ' (' + data.frac_bits + ' fractional bits)';
  $('legend').textContent = frames.length === 0 ? '' :
    'y grows upward · colour: object id · opacity: confidence · dashed: polygon · dot: ' +
    'position · arrow: velocity × ' + extent.arrow + ' · wheel: zoom · drag: pan · ' + unit;

  // For tests and scripts: the page's state and what it draws.
  window.sceneView = {
    count: frames.length,
    go,
    current: () => current,
    frameJson: (k) => frameJson(readFrame(frames[k])),
    // Host units to the canvas's own pixels.
    toCanvas: (x, y) => toScreen(x, y).map((v) => v * (window.devicePixelRatio || 1)),
    background: BACKGROUND,
  };

  if (frames.length === 0) {
    status.textContent = 'no frames';
    status.dataset.count = '0';
    for (const id of ['back', 'play', 'forward', 'slider', 'fit']) $(id).disabled = true;
    $('events-box').hidden = true;
    fields.textContent = '';
    inspectorTitle.textContent = 'The stream holds no frames.';
    inspectorTitle.className = 'empty';
  } else {
    slider.max = String(frames.length - 1);
    status.dataset.count = String(frames.length);
    resize();
    // ?frame=K opens the page at its frame K, ?object=ID keeps that object
    // in the inspector.
    const query = new URLSearchParams(location.search);
    const object = query.get('object');
    if (object !== null && /^[0-9]+$/.test(object)) pinnedId = Number(object);
    const wanted = Number(query.get('frame'));
    go(Number.isFinite(wanted) ? wanted : 0);
  }
  // From the start of loading to the first frame drawn.
  window.sceneView.readyMs = performance.now();
  // Where the time went, in milliseconds: reading the frames' data, and
  // going through every frame once for the extent.
  window.sceneView.timing = { script: started, parse: parsed - started,
    survey: surveyed - parsed };
  status.dataset.ready = '1';
})();

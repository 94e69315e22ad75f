// The page's chart: uPlot on log-log axes, a median line per curve and its
// band between the median divided and multiplied by e^sigma (plus and minus
// one standard deviation of ln y), as the package's pictures draw them, with
// a legend of the page's own below (uPlot's would list the band's edges too).
import uPlot from 'uplot';

// matplotlib's default colours, so that the page and the package's pictures
// look alike.
export const COLORS = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd',
  '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];

export const BAND_LABEL = 'median ×/÷ e^σ (±1σ)';
const BAND_ALPHA = 0.18;

function withAlpha(hex, alpha) {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

// Tick labels of a log axis: the powers of ten, and 2 and 5 times them when
// the decades are few; the other ticks unlabelled.
function logTickLabels(u, splits) {
  const decades = splits.length > 0
    ? Math.log10(splits[splits.length - 1] / splits[0]) : 0;
  return splits.map((v) => {
    if (v == null || !(v > 0)) return '';
    const e = Math.floor(Math.log10(v) + 1e-9);
    const lead = Math.round(v / 10 ** e);
    if (lead === 1 || (decades <= 3 && (lead === 2 || lead === 5))) {
      return Math.abs(e) >= 4 ? `${lead === 1 ? '' : `${lead}×`}1e${e}` : String(Number(v.toPrecision(1)));
    }
    return '';
  });
}

// A finite value above 0, or null (a gap on a log axis).
function onLog(v) {
  return Number.isFinite(v) && v > 0 ? v : null;
}

const FONT = '13px sans-serif';
const LABEL_FONT = `bold ${FONT}`;

export class Chart {
  constructor(holder, legend, note) {
    this.holder = holder;
    this.legend = legend;
    this.note = note;
    this.plot = null;
    this.draws = 0;
    new ResizeObserver(() => this.resize()).observe(holder);
  }

  size() {
    const width = Math.max(240, Math.floor(this.holder.clientWidth));
    const height = Math.round(Math.min(520, Math.max(320, width * 0.62)));
    return { width, height };
  }

  resize() {
    if (!this.plot) return;
    const s = this.size();
    if (s.width !== this.plot.width || s.height !== this.plot.height) this.plot.setSize(s);
  }

  clear(message) {
    if (this.plot) this.plot.destroy();
    this.plot = null;
    this.key = null;
    this.legend.replaceChildren();
    this.note.textContent = message;
    this.note.hidden = false;
  }

  // picture: {title, xLabel, yLabel, x: number[], curves: [{label, y, lo?, hi?}],
  // bands: whether the curves have lo and hi}.  Returns whether anything was
  // drawn (a curve with a value above 0).
  draw(picture) {
    const data = [Array.from(picture.x)];
    const series = [{}];
    const bands = [];
    let drawable = false;
    const few = picture.x.length < 3;
    picture.curves.forEach((c, k) => {
      const color = COLORS[k % COLORS.length];
      const y = Array.from(c.y, onLog);
      if (y.some((v) => v !== null)) drawable = true;
      data.push(y);
      series.push({
        label: c.label, stroke: color, width: 2, spanGaps: false,
        points: { show: few || picture.points === true, size: 5, fill: color },
      });
      if (picture.bands) {
        data.push(Array.from(c.hi, onLog), Array.from(c.lo, onLog));
        const hi = series.length;
        series.push({ label: `${c.label} + σ`, stroke: withAlpha(color, 0), width: 0, points: { show: false } },
          { label: `${c.label} − σ`, stroke: withAlpha(color, 0), width: 0, points: { show: false } });
        bands.push({ series: [hi, hi + 1], fill: withAlpha(color, few ? 2 * BAND_ALPHA : BAND_ALPHA) });
      }
    });
    if (!drawable) {
      this.clear(picture.nothing ?? 'Nothing to draw: the model gives no value above 0 here.');
      return false;
    }
    this.note.hidden = true;
    // The same curves and axes as drawn: new data on the same chart, which
    // saves building it anew.
    const key = JSON.stringify([picture.xLabel, picture.yLabel, picture.logX, picture.bands, few, picture.points,
      picture.curves.map((c) => c.label)]);
    if (this.plot && key === this.key) {
      this.plot.setData(data);
      const t = this.plot.root.querySelector('.u-title');
      if (t) t.textContent = picture.title;
      this.describe(picture);
      this.counted();
      return true;
    }
    if (this.plot) this.plot.destroy();
    this.plot = null;
    this.legend.replaceChildren();
    this.key = key;
    const logX = picture.logX !== false;
    const axis = (label, log) => ({
      label,
      font: FONT,
      labelFont: LABEL_FONT,
      stroke: '#222',
      grid: { stroke: 'rgba(0, 0, 0, 0.12)', width: 1 },
      ticks: { stroke: 'rgba(0, 0, 0, 0.35)', width: 1, size: 5 },
      ...(log ? { values: logTickLabels } : {}),
    });
    const opts = {
      ...this.size(),
      title: picture.title,
      series,
      bands,
      scales: { x: logX ? { time: false, distr: 3, log: 10 } : { time: false }, y: { distr: 3, log: 10 } },
      axes: [axis(picture.xLabel, logX), { ...axis(picture.yLabel, true), size: 64, labelSize: 24 }],
      legend: { show: false },
      cursor: { show: false },
    };
    this.plot = new uPlot(opts, data, this.holder);
    this.plot.root.setAttribute('role', 'img');
    this.describe(picture);
    picture.curves.forEach((c, k) => this.legend.append(legendItem(COLORS[k % COLORS.length], c.label, false)));
    if (picture.bands) this.legend.append(legendItem('#808080', BAND_LABEL, true));
    this.counted();
    return true;
  }

  describe(picture) {
    this.plot.root.setAttribute('aria-label', `${picture.title}: ${picture.yLabel} against ${picture.xLabel}`);
  }

  // A count of the charts drawn, for the tests to wait on.
  counted() {
    this.draws += 1;
    this.holder.dataset.draws = String(this.draws);
  }
}

function legendItem(color, label, band) {
  const li = document.createElement('li');
  const mark = document.createElement('span');
  mark.className = band ? 'swatch band' : 'swatch';
  mark.style.background = band ? withAlpha(color, 2 * BAND_ALPHA) : color;
  mark.setAttribute('aria-hidden', 'true');
  li.append(mark, document.createTextNode(label));
  return li;
}

// TeX -> SVG typesetter for the application's QJSEngine. The bundle defines one global object, `LumoraMath`, with
// `tex2svg(tex, display)`: the SVG text of the formula (a MathJax error yields an SVG that carries data-mjx-error).
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import 'mathjax-full/js/input/tex/base/BaseConfiguration.js';
import 'mathjax-full/js/input/tex/ams/AmsConfiguration.js';
import 'mathjax-full/js/input/tex/newcommand/NewcommandConfiguration.js';
import 'mathjax-full/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import 'mathjax-full/js/input/tex/color/ColorConfiguration.js';
import 'mathjax-full/js/input/tex/cancel/CancelConfiguration.js';
import 'mathjax-full/js/input/tex/mhchem/MhchemConfiguration.js';
import 'mathjax-full/js/input/tex/textmacros/TextMacrosConfiguration.js';
import 'mathjax-full/js/input/tex/braket/BraketConfiguration.js';
import 'mathjax-full/js/input/tex/physics/PhysicsConfiguration.js';
import 'mathjax-full/js/input/tex/unicode/UnicodeConfiguration.js';

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const tex = new TeX({
    packages: ['base', 'ams', 'newcommand', 'boldsymbol', 'color', 'cancel', 'mhchem', 'textmacros', 'braket',
               'physics', 'unicode'],
});
const svg = new SVG({ fontCache: 'local' });
const html = mathjax.document('', { InputJax: tex, OutputJax: svg });

globalThis.LumoraMath = {
    tex2svg(source, display) {
        const node = html.convert(String(source), { display: !!display });
        const svgNode = adaptor.firstChild(node);
        return svgNode ? adaptor.outerHTML(svgNode) : adaptor.outerHTML(node);
    },
};

"""Writes the tiny ONNX enlargement networks the engine tests load (random weights, fixed seed).

  stepping-x2.onnx: a 2x network that works at a quarter of the resolution inside (two
      stride-2 convolutions, a dilated layer there, then two transposed convolutions back)
      beside a full-resolution branch; it reaches 13 input pixels beyond each output pixel.
  shrinking-x2.onnx: steps down and never comes back (its output is half the input's size).

usage: make_test_models.py OUTPUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

rng = np.random.default_rng(7)
FACTOR = 2
SUBPIXELS = 3 * FACTOR * FACTOR


class Graph:
    def __init__(self):
        self.nodes, self.weights = [], []

    def conv(self, x, cin, cout, k, stride=1, pad=0, dilation=1, transposed=False):
        name = f'n{len(self.nodes)}'
        shape = (cin, cout, k, k) if transposed else (cout, cin, k, k)
        w = (rng.standard_normal(shape) / np.sqrt(cin * k * k)).astype(np.float32)
        b = (rng.standard_normal(cout) * 0.05).astype(np.float32)
        self.weights += [numpy_helper.from_array(w, name + 'W'), numpy_helper.from_array(b, name + 'B')]
        self.nodes.append(helper.make_node('ConvTranspose' if transposed else 'Conv', [x, name + 'W', name + 'B'],
                                           [name], kernel_shape=[k, k], strides=[stride, stride],
                                           pads=[pad] * 4, dilations=[dilation, dilation]))
        return name

    def op(self, kind, *inputs):
        name = f'n{len(self.nodes)}'
        self.nodes.append(helper.make_node(kind, list(inputs), [name]))
        return name

    def save(self, output, path):
        self.nodes.append(helper.make_node('Identity', [output], ['subpixels']))
        graph = helper.make_graph(
            self.nodes, 'net',
            [helper.make_tensor_value_info('image', TensorProto.FLOAT, [1, 3, 'height', 'width'])],
            [helper.make_tensor_value_info('subpixels', TensorProto.FLOAT, [1, None, None, None])],
            self.weights)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 11)])
        model.ir_version = 6
        onnx.checker.check_model(model)
        onnx.save(model, path)


def stepping(path):
    g = Graph()
    h = g.op('Relu', g.conv('image', 3, 8, 4, stride=2, pad=1))   # reach 1, step 2
    h = g.op('Relu', g.conv(h, 8, 8, 4, stride=2, pad=1))         # +1·2 = 3, step 4
    h = g.op('Relu', g.conv(h, 8, 8, 3, pad=2, dilation=2))       # +2·4 = 11
    h = g.op('Relu', g.conv(h, 8, 8, 2, stride=2, transposed=True))  # +0, step 2
    h = g.conv(h, 8, SUBPIXELS * 4, 3, pad=1)                     # +1·2 = 13
    h = g.conv(h, SUBPIXELS * 4, SUBPIXELS, 2, stride=2, transposed=True)  # +0, step 1
    base = g.conv('image', 3, SUBPIXELS, 5, pad=2)                # 2
    g.save(g.op('Add', h, base), path)


def shrinking(path):
    g = Graph()
    g.save(g.conv('image', 3, SUBPIXELS, 4, stride=2, pad=1), path)


if __name__ == '__main__':
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stepping(os.path.join(out, 'stepping-x2.onnx'))
    shrinking(os.path.join(out, 'shrinking-x2.onnx'))

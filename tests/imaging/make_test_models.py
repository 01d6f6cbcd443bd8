"""Writes the tiny ONNX segmentation models the imaging tests load.

Both models take a 1x3x6x8 (NCHW) image and call a pixel sky (class 187) when its
normalised blue exceeds its normalised red by more than 0.05; every other pixel is
class 0. One answers with per-class scores, the other with the class map itself.

usage: make_test_models.py OUTPUT_DIR
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SKY = 187
CLASSES = SKY + 1
HEIGHT, WIDTH = 6, 8


def scores_layer():
    weights = np.zeros((CLASSES, 3, 1, 1), np.float32)
    bias = np.full((CLASSES,), -10.0, np.float32)  # classes nobody should ever see
    bias[0] = 0.0
    weights[SKY, :, 0, 0] = [-1.0, 0.0, 1.0]
    bias[SKY] = -0.05
    node = helper.make_node('Conv', ['image', 'W', 'B'], ['scores'], kernel_shape=[1, 1])
    return node, [numpy_helper.from_array(weights, 'W'), numpy_helper.from_array(bias, 'B')]


def save(path, nodes, initializers, output, output_shape, output_type=TensorProto.FLOAT):
    graph = helper.make_graph(
        nodes, os.path.basename(path),
        [helper.make_tensor_value_info('image', TensorProto.FLOAT, [1, 3, HEIGHT, WIDTH])],
        [helper.make_tensor_value_info(output, output_type, output_shape)],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    conv, weights = scores_layer()
    save(os.path.join(out, 'blue-sky-scores.onnx'), [conv], weights, 'scores', [1, CLASSES, HEIGHT, WIDTH])
    argmax = helper.make_node('ArgMax', ['scores'], ['classes'], axis=1, keepdims=1)
    save(os.path.join(out, 'blue-sky-classmap.onnx'), [conv, argmax], weights, 'classes', [1, 1, HEIGHT, WIDTH],
         TensorProto.INT64)


if __name__ == '__main__':
    main()

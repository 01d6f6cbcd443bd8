#!/usr/bin/python3
"""Joins exported sky networks into one ONNX model whose scores are their average.

  tools/skymodel/ensemble.py A.onnx B.onnx [...] -o sky-model.onnx

Networks trained differently make different mistakes; averaging their scores keeps
what they agree on. The joined file reads like one network (input "image", output
"scores", opset 11), so the application loads it through the same model description,
and one pass costs the sum of the parts.
"""
import argparse

import numpy as np
import onnx
from onnx import helper, numpy_helper


def renamed(graph, prefix, keep):
    """The graph's nodes and weights with every name but those in keep prefixed."""
    name = lambda n: n if (n in keep or n == '') else prefix + n
    nodes = []
    for node in graph.node:
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        copy.name = prefix + node.name
        copy.input[:] = [name(n) for n in node.input]
        copy.output[:] = [name(n) for n in node.output]
        nodes.append(copy)
    weights = []
    for weight in graph.initializer:
        copy = onnx.TensorProto()
        copy.CopyFrom(weight)
        copy.name = name(weight.name)
        weights.append(copy)
    return nodes, weights


def join(paths):
    models = [onnx.load(path) for path in paths]
    first = models[0].graph
    input_name, output_name = first.input[0].name, first.output[0].name
    nodes, weights, outputs = [], [], []
    for k, model in enumerate(models):
        graph = model.graph
        if graph.input[0].name != input_name or graph.output[0].name != output_name:
            raise SystemExit(f'{paths[k]}: input and output must be named as in {paths[0]}')
        part_nodes, part_weights = renamed(graph, f'm{k}_', {input_name})
        for node in part_nodes:  # each part's output gets its own name
            node.output[:] = [f'm{k}_{output_name}' if n == output_name else n for n in node.output]
        nodes += part_nodes
        weights += part_weights
        outputs.append(f'm{k}_{output_name}')
    total = outputs[0]
    for k, part in enumerate(outputs[1:], 1):
        nodes.append(helper.make_node('Add', [total, part], [f'sum{k}'], name=f'sum{k}'))
        total = f'sum{k}'
    weights.append(numpy_helper.from_array(np.array(1.0 / len(models), np.float32), 'share'))
    nodes.append(helper.make_node('Mul', [total, 'share'], [output_name], name='average'))
    graph = helper.make_graph(nodes, 'sky-ensemble', list(first.input), list(first.output), weights)
    joined = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 11)],
                               producer_name='velmora tools/skymodel/ensemble.py')
    joined.ir_version = models[0].ir_version
    onnx.checker.check_model(joined)
    return joined


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('models', nargs='+')
    parser.add_argument('-o', '--out', required=True)
    args = parser.parse_args()
    onnx.save(join(args.models), args.out)


if __name__ == '__main__':
    main()

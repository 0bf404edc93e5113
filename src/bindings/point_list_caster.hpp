#pragma once
// Point lists from Python: the sequence-of-sequences caster of pybind11, with a direct path for
// the two common inputs, a list or tuple of three-float lists or tuples and a float64 (N, 3)
// array. The direct path reads the same doubles the sequence caster would (exact floats, the
// array's own values) and hands everything else to it, so what is accepted, what is refused
// and the signatures shown stay the sequence caster's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "common/vec3.hpp"

namespace pybind11::detail {

template <>
struct type_caster<kvor::PointList> : list_caster<kvor::PointList, kvor::Vec3> {
    bool load(handle src, bool convert) {
        if (load_direct(src)) return true;
        return list_caster<kvor::PointList, kvor::Vec3>::load(src, convert);
    }

private:
    // A list or tuple of exactly three exact floats.
    static bool triple(PyObject* row, kvor::Vec3& out) {
        const bool is_list = PyList_CheckExact(row);
        if (!is_list && !PyTuple_CheckExact(row)) return false;
        if (Py_SIZE(row) != 3) return false;
        for (Py_ssize_t c = 0; c < 3; ++c) {
            PyObject* x = is_list ? PyList_GET_ITEM(row, c) : PyTuple_GET_ITEM(row, c);
            if (!PyFloat_CheckExact(x)) return false;
            out[static_cast<std::size_t>(c)] = PyFloat_AS_DOUBLE(x);
        }
        return true;
    }

    bool load_direct(handle src) {
        PyObject* obj = src.ptr();
        const bool is_list = PyList_CheckExact(obj);
        if (is_list || PyTuple_CheckExact(obj)) {
            const Py_ssize_t n = Py_SIZE(obj);
            kvor::PointList pts(static_cast<std::size_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* row = is_list ? PyList_GET_ITEM(obj, i) : PyTuple_GET_ITEM(obj, i);
                if (!triple(row, pts[static_cast<std::size_t>(i)])) return false;
            }
            value = std::move(pts);
            return true;
        }
        if (array_t<double>::check_(src)) {
            const auto a = reinterpret_borrow<array_t<double>>(src);
            if (a.ndim() != 2 || a.shape(1) != 3) return false;
            const auto v = a.unchecked<2>();
            kvor::PointList pts(static_cast<std::size_t>(v.shape(0)));
            for (ssize_t i = 0; i < v.shape(0); ++i) pts[static_cast<std::size_t>(i)] = {v(i, 0), v(i, 1), v(i, 2)};
            value = std::move(pts);
            return true;
        }
        return false;
    }
};

}  // namespace pybind11::detail

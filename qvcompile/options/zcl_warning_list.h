// The compiler's warnings, in the order of their dispatch ids (entry i is id i + 1): name, state
// of a new options object, help text of the setter, help text of the getter.
#pragma once

// clang-format off
#define QVCOMPILE_WARNINGS(X) \
    X(all_warnings, 0, "all_warnings warning", "all_warnings  warning") \
    X(and_or_precedence, 1, "and_or_precedence  warning", "and_or_precedence  warning") \
    X(break_without_loop, 1, " break_without_loop warning", "break_without_loop  warning") \
    X(builtin_signature_mismatch, 1, " builtin_signature_mismatch warning", "builtin_signature_mismatch  warning") \
    X(duplicate_function_name, 1, " duplicate_function_name warning", "duplicate_function_name  warning") \
    X(duplicate_private_directories, 1, "duplicate_private_directories  warning", " duplicate_private_directories warning") \
    X(end_without_block, 1, " end_without_block warning", "end_without_block  warning") \
    X(libzfuncs_not_built_in, 1, " libzfuncs_not_built_in warning", "libzfuncs_not_built_in  warning") \
    X(max_page_width_violation, 0, "max_page_width_violation  warning", "max_page_width_violation  warning") \
    X(path_manager_inform, 1, "path_manager_inform  warning", " path_manager_inform warning") \
    X(path_manager_warning, 1, "path_manager_warning  warning", " path_manager_warning warning") \
    X(pragma_function_missing_names, 1, " pragma_function_missing_names warning", " pragma_function_missing_names warning") \
    X(specified_file_mismatch, 1, " specified_file_mismatch warning", " specified_file_mismatch warning") \
    X(repeated_file, 1, " repeated_file warning", " repeated_file warning") \
    X(switch_ignored, 1, " switch_ignored warning", " switch_ignored warning") \
    X(load_save_filename, 1, " load_save_filename warning", " load_save_filename warning") \
    X(load_save_unreferenced, 1, " load_save_unreferenced warning", " load_save_unreferenced warning") \
    X(no_matching_function, 1, "no_matching_function  warning", " no_matching_function warning") \
    X(load_without_constant_strings, 1, " load_without_constant_strings warning", "load_without_constant_strings warning") \
    X(save_without_constant_strings, 1, " save_without_constant_strings warning", " save_without_constant_strings warning") \
    X(clear_undefined_value, 1, " clear_undefined_value warning", " clear_undefined_value warning") \
    X(too_many_inputs, 1, " too_many_inputs warning", "too_many_inputs  warning") \
    X(too_many_outputs, 1, " too_many_outputs warning", " too_many_outputs warning") \
    X(save_option_ignored, 1, " save_option_ignored warning", " save_option_ignored warning") \
    X(clear_cannot_handle_flag, 1, "clear_cannot_handle_flag  warning", " clear_cannot_handle_flag warning") \
    X(clear_non_constant_string, 1, " clear_non_constant_string warning", " clear_non_constant_string warning") \
    X(using_graphics_function, 1, "using_graphics_function  warning", "using_graphics_function  warning") \
    X(using_zex_only_function, 0, "using_zex_only_function  warning", " using_zex_only_function warning") \
    X(unix_dos_second_argument, 0, "unix_dos_second_argument  warning", " unix_dos_second_argument warning") \
    X(undefined_variable, 0, " undefined_variable warning", "undefined_variable  warning") \
    X(undefined_variable_or_unknown_function, 1, " undefined_variable_or_unknown_function warning", " undefined_variable_or_unknown_function warning") \
    X(unrecognized_pragma, 1, " unrecognized_pragma warning", "unrecognized_pragma  warning") \
    X(using_stub_function, 1, " using_stub_function warning", " using_stub_function warning") \
    X(zex_or_p_file, 1, " zex_or_p_file warning", "zex_or_p_file  warning") \
    X(separator_needed, 1, " separator_needed warning", " separator_needed warning") \
    X(page_width_override, 1, "page_width_override  warning", "page_width_override  warning") \
    X(zorvat_method_used, 1, " zorvat_method_used warning", " zorvat_method_used warning") \
    X(missing_lib_sentinel, 1, " missing_lib_sentinel warning", " missing_lib_sentinel warning")
// clang-format on

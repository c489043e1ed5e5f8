// The reference block, saying when it takes each write's data and, in a
// final block, when the simulation ends: $time and $display as a block of
// one's own might use them. Its time scale, verilated before the
// reference, is the reference's too.
`timescale 1ns / 1ps
module displays_time (
    input  logic        aclk,
    input  logic        aresetn,
    input  logic [10:0] s_axi_awaddr,
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    input  logic [10:0] s_axi_araddr,
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  tavro_gpio block (.*);
  always_ff @(posedge aclk) begin
    if (aresetn && s_axi_wvalid && s_axi_wready)
      $display("write of %h at %0d ns", s_axi_wdata, $time);
  end
  final $display("final at %0d ns", $time);
endmodule
